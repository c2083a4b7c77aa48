// The two ways of reading a zip's member at any offset (see InputBytes.h).
#pragma once

#include "archive/InputBytes.h"
#include "archive/ZipPath.h"

#include <cstdint>

namespace kel {

// A stored member is read straight from the zip file; a compressed one is
// inflated into memory, once for all readers of it alive at the same time,
// and only as far as they have read. A compressed member whose JPEG 2000
// header describes an image that needs fewer bytes than it declares is
// refused before it is inflated. None, with `why`, when the zip cannot be
// opened or the member is absent or refused. The zip's directory is read
// once for all its members (SharedZips.h).
std::unique_ptr<TInputBytes> OpenMemberBytes(const TZipMember& member, std::string& why);

// The bytes that compressed members being read have declared and not yet
// inflated: memory they will take, which the memory checks count before
// the bands are decoded.
std::uint64_t BytesToBeInflated();

}  // namespace kel
