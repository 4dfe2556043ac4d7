// A stand-in for the movie writer, built by the tests: it writes its
// arguments, one per line, to the file named by FAKE_MIRVEX_ARGS and returns
// the code in FAKE_MIRVEX_RESULT (0 when unset). Like the real writer, a
// success leaves a file at the output path. FAKE_MIRVEX_SLEEP_MS makes it
// take that long after writing its arguments, as a long export does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "panomovie/Mirvex.h"

extern "C" MIRVEX_EXPORT int VRPano_Rovane(const char* sourceImagePath, const char* hotSpotImagePath,
                                           const char* tileMoviePath, const char* outputPath, int quality, int codec,
                                           int reserved, double panoramaWidth, double startPan, int viewWidth,
                                           int viewHeight, int showTiles) {
  if (const char* argsPath = std::getenv("FAKE_MIRVEX_ARGS")) {
    if (FILE* f = std::fopen(argsPath, "w")) {
      std::fprintf(f, "%s\n%s\n%s\n%s\n%d\n%d\n%d\n%g\n%g\n%d\n%d\n%d\n", sourceImagePath,
                   hotSpotImagePath ? hotSpotImagePath : "(null)", tileMoviePath, outputPath, quality, codec, reserved,
                   panoramaWidth, startPan, viewWidth, viewHeight, showTiles);
      // Whether the picture was there while the writer ran.
      FILE* picture = std::fopen(sourceImagePath, "rb");
      std::fprintf(f, "%s\n", picture ? "picture" : "no picture");
      if (picture) std::fclose(picture);
      std::fclose(f);
    }
  }
  if (const char* sleepMs = std::getenv("FAKE_MIRVEX_SLEEP_MS"))
    for (int ms = std::atoi(sleepMs); ms > 0; ms -= 10) usleep(10000);
  const char* result = std::getenv("FAKE_MIRVEX_RESULT");
  const int code = result ? std::atoi(result) : 0;
  if (code == 0)
    if (FILE* movie = std::fopen(outputPath, "wb")) std::fclose(movie);
  return code;
}
