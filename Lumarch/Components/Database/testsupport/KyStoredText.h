#pragma once
// What a file of the store's folder holds, as a test that looks for a text in it must read it: a table file's keys
// and values decoded (its blocks are compressed, so a text repeated from elsewhere in a block is not spelled out in
// the bytes), any other file (logs, the manifest) as its bytes. Empty when the file cannot be read (a table the
// store compacted away meanwhile).
#include <filesystem>
#include <string>

namespace kytest {

std::string storedText(const std::filesystem::path& file);

}  // namespace kytest
