#include "engine/PixelMix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace rovane {
namespace {

// The weights the warps use: the ends, halves, values a bit inside either
// end, and a sweep.
std::vector<double> Weights() {
  std::vector<double> w = {0.0, 1.0, 0.5, 0.25, 1.0 / 3.0, 2.0 / 3.0, 1e-12, 1.0 - 1e-12,
                           std::nextafter(1.0, 0.0), std::nextafter(0.0, 1.0), 0.1, 0.9, 0.999};
  std::mt19937 random(41);
  std::uniform_real_distribution<double> any(0.0, 1.0);
  for (int k = 0; k < 40; ++k) w.push_back(any(random));
  return w;
}

// The mix written channel by channel in the way it was always written.
uint8_t PlainMix(uint8_t p, uint8_t q, double w) { return static_cast<uint8_t>(q * (1.0 - w) + p * w + 0.5); }

TEST(PixelMix, ColourMixGivesTheChannelByChannelBytes) {
  // Every pair of values in each channel position, the other channels
  // holding other values, for each weight.
  for (double w : Weights()) {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; b += (w == 0.5 || w == 0.25) ? 1 : 3) {
        const uint8_t p0[3] = {static_cast<uint8_t>(a), static_cast<uint8_t>(255 - b), static_cast<uint8_t>(b)};
        const uint8_t q[3] = {static_cast<uint8_t>(b), static_cast<uint8_t>(a), static_cast<uint8_t>(255 - a)};
        uint8_t p[3] = {p0[0], p0[1], p0[2]};
        MixPixel<3>(p, q, w);
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(p[c], PlainMix(p0[c], q[c], w)) << "w " << w << " channel " << c << " p " << int(p0[c]) << " q "
                                                    << int(q[c]);
        }
        uint8_t g = p0[0];
        MixPixel<1>(&g, q, w);
        ASSERT_EQ(g, PlainMix(p0[0], q[0], w));
      }
    }
  }
}

// The table weighing written channel by channel in the way it was always
// written.
uint8_t PlainWeigh(uint8_t v, const uint8_t* table, bool identity, double wTable, double wValue) {
  if (identity || table[v] == v) return v;
  return static_cast<uint8_t>(std::min(255.0, table[v] * wTable + v * wValue));
}

TEST(PixelMix, ColourTablesGiveTheChannelByChannelBytes) {
  // Tables that lift, lower, leave alone, and a scrambled one; weights
  // summing to 1 as the warps give them and some that do not (past 255).
  std::vector<uint8_t> tables[4];
  std::mt19937 random(7);
  for (int v = 0; v < 256; ++v) {
    tables[0].push_back(static_cast<uint8_t>(std::min(255, v + 9)));
    tables[1].push_back(static_cast<uint8_t>(v * 3 / 4));
    tables[2].push_back(static_cast<uint8_t>(v));
    tables[3].push_back(static_cast<uint8_t>(random() % 256));
  }
  struct Pick {
    int t[3];
    bool identity[3];
  };
  const Pick picks[] = {{{0, 1, 3}, {false, false, false}}, {{2, 0, 1}, {true, false, false}},
                        {{3, 3, 3}, {false, true, false}},  {{2, 2, 2}, {true, true, true}},
                        {{1, 2, 0}, {false, false, true}}};
  std::vector<std::pair<double, double>> weights;
  for (double w : Weights()) weights.emplace_back(w, 1.0 - w);
  weights.emplace_back(1.5, 0.7);
  weights.emplace_back(2.0, 2.0);
  for (const Pick& pick : picks) {
    const uint8_t* table[3] = {tables[pick.t[0]].data(), tables[pick.t[1]].data(), tables[pick.t[2]].data()};
    for (const auto& [wt, wv] : weights) {
      for (int a = 0; a < 256; ++a) {
        const uint8_t p0[3] = {static_cast<uint8_t>(a), static_cast<uint8_t>((a * 7) % 256),
                               static_cast<uint8_t>(255 - a)};
        uint8_t p[3] = {p0[0], p0[1], p0[2]};
        WeighTables<3>(p, table, pick.identity, wt, wv);
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(p[c], PlainWeigh(p0[c], table[c], pick.identity[c], wt, wv))
              << "weights " << wt << ", " << wv << " channel " << c << " value " << int(p0[c]);
        }
        uint8_t g = p0[0];
        WeighTables<1>(&g, table, pick.identity, wt, wv);
        ASSERT_EQ(g, PlainWeigh(p0[0], table[0], pick.identity[0], wt, wv));
      }
    }
  }
}

}  // namespace
}  // namespace rovane
