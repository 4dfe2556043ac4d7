// Pieces the benchmarks share: a generated photo-like scene, a patterned
// image, clock and memory readings.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/RasterImage.h"

namespace rovane::bench {

// Value noise over four scales: broadband and without repeats, like a photo.
// `base` plus, per octave, amplitudes[o] times a smooth blend of random
// lattice values spaced scales[o] apart.
struct ValueNoise {
  double scales[4];
  double amplitudes[4];
  double base;

  static double Lattice(long long i, long long j, int octave) {
    uint64_t h = static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(j) * 0xC2B2AE3D27D4EB4FULL ^
                 static_cast<uint64_t>(octave) * 0x165667B19E3779F9ULL;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 32;
    return static_cast<double>(h & 0xFFFF) / 65535.0;
  }

  double operator()(double x, double y) const {
    double v = base;
    for (int o = 0; o < 4; ++o) {
      const double u = x / scales[o] + 1000, w = y / scales[o] + 1000;
      const long long i = static_cast<long long>(std::floor(u)), j = static_cast<long long>(std::floor(w));
      double fu = u - i, fw = w - j;
      fu = fu * fu * (3 - 2 * fu);
      fw = fw * fw * (3 - 2 * fw);
      const double a = Lattice(i, j, o) * (1 - fu) + Lattice(i + 1, j, o) * fu;
      const double b = Lattice(i, j + 1, o) * (1 - fu) + Lattice(i + 1, j + 1, o) * fu;
      v += amplitudes[o] * (a * (1 - fw) + b * fw);
    }
    return v;
  }
};

// A scene value as a byte, rounded and kept below white (the no-data value).
inline uint8_t Byte(double v) { return static_cast<uint8_t>(std::lround(std::fmin(250.0, std::fmax(0.0, v)))); }

// Row y of a broadband colour picture without repeats (B, G, R bytes),
// cheap enough to fill 300 MP.
inline void NoiseRow(uint8_t* row, int width, int y) {
  uint32_t h = 0x9E3779B9u * static_cast<uint32_t>(y + 1);
  for (int x = 0; x < width; ++x) {
    h ^= h << 13;
    h ^= h >> 17;
    h ^= h << 5;
    row[3 * x] = static_cast<uint8_t>((x >> 4) + (h & 15));
    row[3 * x + 1] = static_cast<uint8_t>((y >> 4) + ((h >> 8) & 15));
    row[3 * x + 2] = static_cast<uint8_t>(((x + y) >> 6) + ((h >> 16) & 15));
  }
}

// Fills a colour image with that picture, so that no file format packs it
// away.
inline void FillPattern(CRasterImage& image) {
#pragma omp parallel for schedule(static)
  for (int y = 0; y < image.Height(); ++y) NoiseRow(image.Row(y), image.Width(), y);
}

// A colour image of the size filled with that picture; false (with a message)
// when the memory is not there.
inline bool CreatePatterned(CRasterImage& image, int width, int height) {
  if (image.Create(width, height, true) != 1) {
    std::fprintf(stderr, "cannot allocate %d x %d\n", width, height);
    return false;
  }
  FillPattern(image);
  return true;
}

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The processor time of the process so far, every thread's user and system
// time, in seconds.
inline double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The process's peak resident memory so far, in kilobytes.
inline long PeakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace rovane::bench
