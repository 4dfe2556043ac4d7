/* Configure-time check for the banded JPEG writer, which takes the place of
 * libjpeg's entropy coder through the hooks of its private header jpegint.h.
 * That header is not part of libjpeg's public interface: it is installed by
 * some distributions only, and its structures have changed between releases
 * while the library kept its soname. This program is built against the header
 * found beside jpeglib.h and run against the installed library: it checks that
 * the hooks have the types the band writer gives them, that the library calls
 * the hook in the slot the header names once per MCU, and prints the build ID
 * of the library it ran on. The bands are built only when it succeeds, and at
 * run time they are used only on a library of that build ID. */
#define _GNU_SOURCE /* dl_iterate_phdr */
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>
#include <jpegint.h>

#include "JpegLibraryId.h"

/* The hooks as the band writer sets them. */
_Static_assert(__builtin_types_compatible_p(__typeof__(((struct jpeg_entropy_encoder*)0)->encode_mcu),
                                            boolean (*)(j_compress_ptr, JBLOCKROW*)),
               "encode_mcu has another type");
_Static_assert(__builtin_types_compatible_p(__typeof__(((struct jpeg_entropy_encoder*)0)->finish_pass),
                                            void (*)(j_compress_ptr)),
               "finish_pass has another type");
_Static_assert(__builtin_types_compatible_p(__typeof__(((struct jpeg_compress_struct*)0)->entropy),
                                            struct jpeg_entropy_encoder*),
               "the compressor's entropy coder has another type");
_Static_assert(C_MAX_BLOCKS_IN_MCU >= 10, "fewer blocks in an MCU");

struct Failure {
  struct jpeg_error_mgr pub;
  jmp_buf jump;
};

static void Fail(j_common_ptr c) { longjmp(((struct Failure*)c->err)->jump, 1); }

static int g_mcus, g_blocks, g_finished;

static boolean CountMcu(j_compress_ptr c, JBLOCKROW* blocks) {
  ++g_mcus;
  /* Every block of the MCU is there, with its component. */
  for (int k = 0; k < c->blocks_in_MCU; ++k)
    if (blocks[k] == NULL || c->MCU_membership[k] < 0 || c->MCU_membership[k] >= c->comps_in_scan) return FALSE;
  g_blocks += c->blocks_in_MCU;
  return TRUE;
}

static void CountFinish(j_compress_ptr c) {
  (void)c;
  ++g_finished;
}

/* Compresses a width x height picture with default settings through the
 * hooks; true when the library called them as the header says. */
static int CodesThroughHooks(int components, int width, int height, const char* libraryId) {
  struct jpeg_compress_struct c;
  struct Failure err;
  unsigned char* mem = NULL;
  unsigned long memSize = 0;
  unsigned char row[3 * 64];
  char hookId[129];
  int ok = 0;
  memset(row, 100, sizeof row);
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = Fail;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    free(mem);
    return 0;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &mem, &memSize);
  c.image_width = (JDIMENSION)width;
  c.image_height = (JDIMENSION)height;
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  /* The library's own coder sits in the slots the header names. */
  RovaneLibraryBuildId((const void*)c.entropy->encode_mcu, hookId, sizeof hookId);
  if (c.entropy == NULL || strcmp(hookId, libraryId) != 0) longjmp(err.jump, 1);
  RovaneLibraryBuildId((const void*)c.entropy->finish_pass, hookId, sizeof hookId);
  if (strcmp(hookId, libraryId) != 0) longjmp(err.jump, 1);
  c.entropy->encode_mcu = CountMcu;
  c.entropy->finish_pass = CountFinish;
  g_mcus = g_blocks = g_finished = 0;
  while (c.next_scanline < c.image_height) {
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  {
    const int mcuSide = components == 1 ? 8 : 16; /* default 2x2 chroma halving */
    const int mcus = ((width + mcuSide - 1) / mcuSide) * ((height + mcuSide - 1) / mcuSide);
    const int blocksPerMcu = components == 1 ? 1 : 6;
    ok = g_mcus == mcus && g_blocks == mcus * blocksPerMcu && g_finished == 1;
  }
  jpeg_destroy_compress(&c);
  free(mem);
  return ok;
}

int main(void) {
  char libraryId[129];
  RovaneLibraryBuildId((const void*)jpeg_std_error, libraryId, sizeof libraryId);
  if (libraryId[0] == '\0') {
    fprintf(stderr, "the installed libjpeg carries no build ID\n");
    return 1;
  }
  if (!CodesThroughHooks(3, 40, 24, libraryId) || !CodesThroughHooks(1, 40, 24, libraryId)) {
    fprintf(stderr, "libjpeg does not call the entropy coder's hooks as jpegint.h says\n");
    return 1;
  }
  printf("%s", libraryId);
  return 0;
}
