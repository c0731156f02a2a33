#include "crashreporter/internal/ElfImage.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "crashreporter/internal/SignalSafe.h"

namespace fenlow::elf {
namespace {

constexpr int kMaxPhdrs = 128;

bool readNotes(std::uintptr_t addr, std::uint64_t size, ImageFacts* out) {
  std::uint64_t off = 0;
  while (off + sizeof(ElfW(Nhdr)) <= size) {
    ElfW(Nhdr) nh;
    if (!sigsafe::safeRead(reinterpret_cast<const void*>(addr + off), &nh, sizeof nh)) return false;
    const std::uint64_t nameSz = (nh.n_namesz + 3u) & ~3u;
    const std::uint64_t descSz = (nh.n_descsz + 3u) & ~3u;
    const std::uint64_t descOff = off + sizeof nh + nameSz;
    if (descOff + descSz > size) return false;
    if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4) {
      char name[4];
      if (sigsafe::safeRead(reinterpret_cast<const void*>(addr + off + sizeof nh), name, 4) &&
          std::memcmp(name, "GNU", 4) == 0) {
        const int n = nh.n_descsz > kMaxBuildIdBytes ? kMaxBuildIdBytes : static_cast<int>(nh.n_descsz);
        if (!sigsafe::safeRead(reinterpret_cast<const void*>(addr + descOff), out->buildId, static_cast<size_t>(n)))
          return false;
        out->buildIdLen = n;
        return true;
      }
    }
    off = descOff + descSz;
  }
  return false;
}

}  // namespace

bool readImageAt(std::uintptr_t header, ImageFacts* out) {
  ElfW(Ehdr) eh;
  if (!sigsafe::safeRead(reinterpret_cast<const void*>(header), &eh, sizeof eh)) return false;
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return false;
  if (eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0 || eh.e_phnum > kMaxPhdrs) return false;
  ElfW(Phdr) ph[kMaxPhdrs];
  if (!sigsafe::safeRead(reinterpret_cast<const void*>(header + eh.e_phoff), ph, sizeof(ElfW(Phdr)) * eh.e_phnum))
    return false;
  bool haveFirst = false;
  std::uint64_t first = 0, codeEnd = 0;
  for (int i = 0; i < eh.e_phnum; ++i) {
    if (ph[i].p_type == PT_LOAD && !haveFirst) {
      first = ph[i].p_vaddr - ph[i].p_offset;  // the vaddr at which the header lies
      haveFirst = true;
    }
    if (ph[i].p_type == PT_LOAD && (ph[i].p_flags & PF_X)) codeEnd = std::max<std::uint64_t>(codeEnd, ph[i].p_vaddr + ph[i].p_memsz);
  }
  if (!haveFirst) return false;
  out->base = header;
  out->firstLoadVaddr = first;
  out->size = codeEnd > first ? codeEnd - first : 0;
  out->machine = eh.e_machine;
  out->buildIdLen = 0;
  const std::uintptr_t bias = header - first;
  for (int i = 0; i < eh.e_phnum; ++i) {
    if (ph[i].p_type != PT_NOTE) continue;
    if (readNotes(bias + ph[i].p_vaddr, ph[i].p_memsz, out)) break;
  }
  return true;
}

void forEachMappedImage(void (*visit)(const ImageFacts&, void*), void* ctx) {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  static char buf[16384];        // one caller at a time: the crash path
  static char line[1024];
  static char lastPath[kMaxImagePath];
  static ImageFacts facts;
  lastPath[0] = '\0';
  std::size_t lineLen = 0;
  bool overflow = false;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (c != '\n') {
        if (lineLen + 1 < sizeof line)
          line[lineLen++] = c;
        else
          overflow = true;
        continue;
      }
      line[lineLen] = '\0';
      const bool usable = !overflow;
      lineLen = 0;
      overflow = false;
      if (!usable) continue;
      // start-end perms offset dev inode path
      const char* p = line;
      std::uint64_t start = 0, offset = 0;
      auto hexVal = [](const char*& q, std::uint64_t& v) {
        v = 0;
        bool any = false;
        for (;; ++q) {
          const char h = *q;
          const int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
          if (d < 0) break;
          v = v * 16 + static_cast<std::uint64_t>(d);
          any = true;
        }
        return any;
      };
      if (!hexVal(p, start) || *p != '-') continue;
      ++p;
      std::uint64_t end = 0;
      if (!hexVal(p, end) || *p != ' ') continue;
      ++p;
      if (p[0] != 'r' || !p[1] || !p[2] || !p[3] || p[4] != ' ') continue;
      p += 5;
      if (!hexVal(p, offset) || offset != 0) continue;
      int spaces = 0;
      while (*p && spaces < 2) {  // skip " dev inode"
        if (*p == ' ') {
          ++spaces;
          while (*p == ' ') ++p;
          while (*p && *p != ' ') ++p;
        } else {
          ++p;
        }
      }
      while (*p == ' ') ++p;
      if (*p == '\0') continue;
      const bool isFile = *p == '/';
      const bool isVdso = sigsafe::startsWith(p, "[vdso]");
      if (!isFile && !isVdso) continue;
      if (isFile && std::strcmp(p, lastPath) == 0) continue;  // one header mapping per file
      facts = ImageFacts();
      if (!readImageAt(start, &facts)) continue;
      sigsafe::copy(facts.path, sizeof facts.path, isVdso ? "linux-vdso.so.1" : p);
      sigsafe::copy(lastPath, sizeof lastPath, p);
      visit(facts, ctx);
    }
  }
  ::close(fd);
}

std::string cpuText(std::uint16_t machine) {
  if (machine == EM_X86_64) return "x86_64";
  if (machine == EM_386) return "x86";
  return "cpu_" + std::to_string(machine & 0xFF) + ".0";
}

std::string uuidText(const std::uint8_t* buildId, int len) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t b = i < len ? buildId[i] : 0;
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// ---- FileSymbolizer

struct FileSymbolizer::File {
  bool ok = false;
  std::string uuid;
  std::uint64_t firstLoadVaddr = 0;
  struct Sym {
    std::uint64_t start, size;
    std::uint32_t name;
  };
  std::vector<Sym> syms;  // sorted by start
  std::string strtab;
};

namespace {

constexpr std::uint64_t kMaxSectionBytes = 256u << 20;

bool preadAll(int fd, void* dst, std::uint64_t n, std::uint64_t off) {
  auto* p = static_cast<char*>(dst);
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(off));
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::uint64_t>(r);
    off += static_cast<std::uint64_t>(r);
  }
  return true;
}

}  // namespace

FileSymbolizer::FileSymbolizer() = default;
FileSymbolizer::~FileSymbolizer() = default;

bool FileSymbolizer::lookup(const std::string& path, const std::string& uuidHex, std::uint64_t offset,
                            std::string* name, std::uint64_t* distance) {
  auto& slot = files_[path];
  if (!slot) {
    slot = std::make_unique<File>();
    File& f = *slot;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st {};
      ElfW(Ehdr) eh;
      if (::fstat(fd, &st) == 0 && preadAll(fd, &eh, sizeof eh, 0) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
          eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_shentsize == sizeof(ElfW(Shdr)) && eh.e_shnum < 4096 &&
          eh.e_phentsize == sizeof(ElfW(Phdr)) && eh.e_phnum <= kMaxPhdrs) {
        const auto fileSize = static_cast<std::uint64_t>(st.st_size);
        std::vector<ElfW(Phdr)> ph(eh.e_phnum);
        std::vector<ElfW(Shdr)> sh(eh.e_shnum);
        if (preadAll(fd, ph.data(), ph.size() * sizeof(ElfW(Phdr)), eh.e_phoff) &&
            preadAll(fd, sh.data(), sh.size() * sizeof(ElfW(Shdr)), eh.e_shoff)) {
          for (const auto& p : ph) {
            if (p.p_type == PT_LOAD) {
              f.firstLoadVaddr = p.p_vaddr - p.p_offset;
              break;
            }
          }
          // Build id from the note sections, to refuse a file that changed since the crash.
          for (const auto& s : sh) {
            if (s.sh_type != SHT_NOTE || s.sh_size > 4096 || s.sh_offset + s.sh_size > fileSize) continue;
            std::vector<std::uint8_t> notes(s.sh_size);
            if (!preadAll(fd, notes.data(), notes.size(), s.sh_offset)) continue;
            std::size_t off = 0;
            while (off + sizeof(ElfW(Nhdr)) <= notes.size()) {
              ElfW(Nhdr) nh;
              std::memcpy(&nh, notes.data() + off, sizeof nh);
              const std::size_t nameSz = (nh.n_namesz + 3u) & ~3u, descSz = (nh.n_descsz + 3u) & ~3u;
              const std::size_t descOff = off + sizeof nh + nameSz;
              if (descOff + descSz > notes.size()) break;
              if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 &&
                  std::memcmp(notes.data() + off + sizeof nh, "GNU", 4) == 0)
                f.uuid = uuidText(notes.data() + descOff, static_cast<int>(std::min<std::size_t>(nh.n_descsz, 32)));
              off = descOff + descSz;
            }
          }
          // The full symbol table when present, else the dynamic one.
          const ElfW(Shdr)* table = nullptr;
          for (const auto& s : sh)
            if (s.sh_type == SHT_SYMTAB) table = &s;
          if (!table)
            for (const auto& s : sh)
              if (s.sh_type == SHT_DYNSYM) table = &s;
          if (table && table->sh_link < sh.size() && table->sh_entsize == sizeof(ElfW(Sym))) {
            const ElfW(Shdr)& str = sh[table->sh_link];
            if (table->sh_size <= kMaxSectionBytes && str.sh_size <= kMaxSectionBytes &&
                table->sh_offset + table->sh_size <= fileSize && str.sh_offset + str.sh_size <= fileSize) {
              std::vector<ElfW(Sym)> syms(table->sh_size / sizeof(ElfW(Sym)));
              f.strtab.resize(str.sh_size);
              if (preadAll(fd, syms.data(), syms.size() * sizeof(ElfW(Sym)), table->sh_offset) &&
                  preadAll(fd, f.strtab.data(), f.strtab.size(), str.sh_offset)) {
                for (const auto& s : syms) {
                  if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_value == 0 || s.st_name >= f.strtab.size())
                    continue;
                  f.syms.push_back({s.st_value, s.st_size, s.st_name});
                }
                std::sort(f.syms.begin(), f.syms.end(), [](const File::Sym& a, const File::Sym& b) {
                  return a.start < b.start || (a.start == b.start && a.size > b.size);
                });
                f.ok = true;
              }
            }
          }
        }
      }
      ::close(fd);
    }
  }
  const File& f = *slot;
  if (!f.ok) return false;
  if (!uuidHex.empty() && !f.uuid.empty() && uuidHex != f.uuid) return false;
  const std::uint64_t vaddr = f.firstLoadVaddr + offset;
  auto it = std::upper_bound(f.syms.begin(), f.syms.end(), vaddr,
                             [](std::uint64_t v, const File::Sym& s) { return v < s.start; });
  if (it == f.syms.begin()) return false;
  --it;
  if (it->size != 0 && vaddr >= it->start + it->size) return false;
  *name = std::string(f.strtab.c_str() + it->name);
  *distance = vaddr - it->start;
  return true;
}

}  // namespace fenlow::elf
