/* Mirvex: writes a 360-degree panorama as a QuickTime VR single-node
 * cylindrical panorama movie.
 *
 * The library has one export, VRPano_Rovane. The caller loads libMirvex.so at
 * run time and calls it through the function-pointer type below; nothing but
 * the caller's strings and numbers crosses between the two, and the library
 * needs nothing of the caller.
 *
 * Usable from C and C++. */
#ifndef MIRVEX_H
#define MIRVEX_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define MIRVEX_EXPORT __attribute__((visibility("default")))
#else
#define MIRVEX_EXPORT
#endif

/* Results of VRPano_Rovane. Failures are QuickTime-style codes: the 16-bit
 * code sign-extended, except MIRVEX_PATH_TOO_LONG, which keeps its 16 bits. */
enum {
  MIRVEX_OK = 0,
  MIRVEX_WIDER_THAN_TALL = 1,   /* the source image is wider than tall */
  MIRVEX_PATH_TOO_LONG = 35423, /* a path is longer than 255 characters */
  MIRVEX_BAD_ARGUMENT = -50,    /* bad argument or image, no video track */
  MIRVEX_FILE_NOT_FOUND = -43,  /* an input file or the output folder is missing */
  MIRVEX_IO_ERROR = -36,        /* reading or writing failed */
  MIRVEX_NO_MEMORY = -108,      /* not enough memory */
  MIRVEX_CODEC_ERROR = -8960,   /* the codec failed on a tile */
  MIRVEX_CODEC_NOT_AVAILABLE = -8961,
  MIRVEX_CODEC_SIZE = -8963 /* the panorama cannot be fitted to the codec */
};

/* Quality steps 1 (minimum) to 6 (lossless); anything else means 4 (high). */
/* Codecs: 0 Sorenson Video, 1 Cinepak, 2 Photo-JPEG; anything else means 0. */
enum { MIRVEX_CODEC_SORENSON = 0, MIRVEX_CODEC_CINEPAK = 1, MIRVEX_CODEC_JPEG = 2 };

/* Turns sourceImagePath (a BMP of the panorama turned by -90 degrees, so at
 * least as tall as wide) into a QuickTime VR movie at outputPath, replacing it
 * when present. hotSpotImagePath may be null (no hot spots). tileMoviePath is
 * accepted for compatibility and never created or touched: the movie is built
 * in memory. reserved is not read. panoramaWidth is the angle the panorama
 * covers (0 to 360 degrees), startPan the pan angle shown first; viewWidth and
 * viewHeight the viewing window in pixels. showTiles is accepted and ignored
 * (the library has no window). Returns one of the results above. */
MIRVEX_EXPORT int VRPano_Rovane(const char* sourceImagePath, const char* hotSpotImagePath, const char* tileMoviePath,
                                const char* outputPath, int movieQuality, int codec, int reserved, double panoramaWidth,
                                double startPan, int viewWidth, int viewHeight, int showTiles);

/* The type the caller looks the export up as (dlsym "VRPano_Rovane"). */
typedef int (*VRPanoRovaneFunction)(const char* sourceImagePath, const char* hotSpotImagePath,
                                    const char* tileMoviePath, const char* outputPath, int movieQuality, int codec,
                                    int reserved, double panoramaWidth, double startPan, int viewWidth, int viewHeight,
                                    int showTiles);

#define MIRVEX_EXPORT_NAME "VRPano_Rovane"

#ifdef __cplusplus
}
#endif

#endif /* MIRVEX_H */
