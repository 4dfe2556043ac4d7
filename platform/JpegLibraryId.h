/* The identity of a loaded shared library: the GNU build ID its linker
 * stamped into it, read from the program headers of the object that holds a
 * given address. Two files with the same build ID are the same build, so the
 * banded JPEG writer, which reaches into libjpeg's private structures, checks
 * by it that the libjpeg it runs on is the one whose private header was
 * checked when the program was configured.
 *
 * Plain C, so that the configure-time check reads the identity the same way
 * the program does; C needs _GNU_SOURCE defined before its first include. */
#ifndef ROVANE_PLATFORM_JPEGLIBRARYID_H
#define ROVANE_PLATFORM_JPEGLIBRARYID_H

#include <elf.h>
#include <link.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

struct RovaneBuildIdSearch {
  uintptr_t address; /* in: an address inside the library */
  char* hex;         /* out: the build ID in lower-case hex, or "" */
  size_t size;       /* room at hex */
};

static size_t RovaneAlign4(size_t n) { return (n + 3u) & ~(size_t)3u; }

static int RovaneFindBuildId(struct dl_phdr_info* info, size_t infoSize, void* data) {
  struct RovaneBuildIdSearch* search = (struct RovaneBuildIdSearch*)data;
  int holds = 0;
  (void)infoSize;
  for (int i = 0; i < info->dlpi_phnum && !holds; ++i) {
    const ElfW(Phdr)* ph = &info->dlpi_phdr[i];
    const uintptr_t start = (uintptr_t)info->dlpi_addr + ph->p_vaddr;
    holds = ph->p_type == PT_LOAD && search->address >= start && search->address - start < ph->p_memsz;
  }
  if (!holds) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)* ph = &info->dlpi_phdr[i];
    if (ph->p_type != PT_NOTE) continue;
    const unsigned char* p = (const unsigned char*)(info->dlpi_addr + ph->p_vaddr);
    size_t left = ph->p_memsz;
    while (left >= sizeof(ElfW(Nhdr))) {
      ElfW(Nhdr) note;
      memcpy(&note, p, sizeof note);
      const size_t nameRoom = RovaneAlign4(note.n_namesz), descRoom = RovaneAlign4(note.n_descsz);
      if (nameRoom > left - sizeof note || descRoom > left - sizeof note - nameRoom) break;
      const unsigned char* name = p + sizeof note;
      const unsigned char* desc = name + nameRoom;
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && memcmp(name, "GNU", 4) == 0 &&
          note.n_descsz > 0 && 2 * (size_t)note.n_descsz < search->size) {
        static const char digits[] = "0123456789abcdef";
        for (size_t k = 0; k < note.n_descsz; ++k) {
          search->hex[2 * k] = digits[desc[k] >> 4];
          search->hex[2 * k + 1] = digits[desc[k] & 15];
        }
        search->hex[2 * note.n_descsz] = '\0';
        return 1;
      }
      p += sizeof note + nameRoom + descRoom;
      left -= sizeof note + nameRoom + descRoom;
    }
  }
  return 1; /* the library was found; it carries no build ID */
}

/* Writes the build ID of the loaded object that holds `address` into `hex`
 * (room for `size` characters, the terminating zero included); "" when it
 * carries none or there is no room. */
static void RovaneLibraryBuildId(const void* address, char* hex, size_t size) {
  struct RovaneBuildIdSearch search;
  if (size == 0) return;
  hex[0] = '\0';
  search.address = (uintptr_t)address;
  search.hex = hex;
  search.size = size;
  dl_iterate_phdr(RovaneFindBuildId, &search);
}

#endif
