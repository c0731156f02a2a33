#pragma once
// Grades and file-tag bits, and the tag store: the grade of a file is a 32-bit integer of bits (1 good, 2 medium,
// 4 poor; 0 none) kept in the key-value store under "tag<inode>". Grades are 0, 1000 (good), 2000 (medium) and
// 3000 (poor). Stateless; safe from any thread; store writes are synchronous.
#include <cstdint>
#include <optional>
#include <string>

class KyFSItemUtitlity {
 public:
  KyFSItemUtitlity() = delete;

  // "tag<inode>".
  static std::string fileTagKey(std::uint64_t iNode);
  // The stored tag of the inode; 0 when absent.
  static std::int32_t getFileTagWithINode(std::uint64_t iNode);
  // The stored tag of the inode; nothing when none was ever stored (a file the migration did not see).
  static std::optional<std::int32_t> storedFileTagWithINode(std::uint64_t iNode);
  // Stores the tag before returning; false when the store refused it (the stored tag stays).
  static bool setFileTag(std::int32_t tag, std::uint64_t iNode);
  // The tag derived from the grade of the image record stored under the decimal inode `identifier` (how grades
  // were kept before the tag migration); 0 without a record.
  static std::int32_t getFileItemTagWithINode(const std::string& identifier);
  // Bit 1 gives 1000, else bit 2 gives 2000, else bit 4 gives 3000, else 0.
  static std::int64_t imageGradeFromFileTag(std::int32_t tag);
  // 1000 gives 1, 2000 gives 2, 3000 gives 4, anything else 0.
  static std::int32_t getFileItemTagWithImageGrade(std::int64_t grade);
};
