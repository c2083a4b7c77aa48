// Small zips written at test time with libzip's own writer, and the byte
// surgery that makes damaged or hostile ones.
#pragma once

#include <zip.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testzips {

struct Item {
  Item(std::string name, std::string bytes, bool stored = true, std::string password = {})
      : name(std::move(name)), bytes(std::move(bytes)), stored(stored), password(std::move(password)) {}
  std::string name;
  std::string bytes;
  bool stored;           // false: deflated
  std::string password;  // empty: not encrypted
};

inline void WriteZip(const std::string& path, const std::vector<Item>& items) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create " + path);
  for (const Item& item : items) {
    zip_source_t* source = zip_source_buffer(archive, item.bytes.data(), item.bytes.size(), 0);
    const zip_int64_t index = source ? zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    const auto at = static_cast<zip_uint64_t>(index);
    if (index < 0 || zip_set_file_compression(archive, at, item.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0 ||
        (!item.password.empty() && zip_file_set_encryption(archive, at, ZIP_EM_AES_256, item.password.c_str()) != 0)) {
      if (source && index < 0) zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + item.name + " to " + path);
    }
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path);
  }
}

inline void PutLittleEndian32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Sets the uncompressed size that the first entry's local header and its
// central directory record declare.
inline void DeclareFirstEntrySize(std::string& zip, std::uint32_t size) {
  const std::size_t local = zip.find("PK\x03\x04"), central = zip.find("PK\x01\x02");
  if (local == std::string::npos || central == std::string::npos) throw std::runtime_error("no zip records");
  PutLittleEndian32(zip, local + 22, size);
  PutLittleEndian32(zip, central + 24, size);
}

}  // namespace testzips
