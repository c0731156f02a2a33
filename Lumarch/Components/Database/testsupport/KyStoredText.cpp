/*
 * Turns one file into a string to search, choosing by extension between RocksDB's table reader and
 * a plain byte copy.
 */
#include "Lumarch/Components/Database/testsupport/KyStoredText.h"

#include <rocksdb/options.h>
#include <rocksdb/sst_file_reader.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace kytest {

std::string storedText(const std::filesystem::path& file) {
  if (file.extension() == ".sst") {
    rocksdb::Options options;
    rocksdb::SstFileReader reader(options);
    if (!reader.Open(file.string()).ok()) return {};
    std::unique_ptr<rocksdb::Iterator> it(reader.NewIterator(rocksdb::ReadOptions()));
    std::string text;
    for (it->SeekToFirst(); it->Valid(); it->Next()) {
      // The newlines keep a match from spanning neighbours: key "ab" with value "cd" gives
      // "ab\ncd\n", never "abcd".
      text.append(it->key().data(), it->key().size());
      text += '\n';
      text.append(it->value().data(), it->value().size());
      text += '\n';
    }
    return text;
  }
  // A stream that failed to open equals the end iterator at once, giving an empty string.
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kytest
