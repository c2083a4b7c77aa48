// The two ways of reading a zip's member at any offset (see InputBytes.h).
#pragma once

#include "archive/InputBytes.h"
#include "archive/ZipPath.h"

namespace kel {

// A stored member is read straight from the zip file; a compressed one is
// inflated into memory, once for all readers of it alive at the same time,
// and only as far as they have read. None, with `why`, when the zip cannot
// be opened or the member is absent or refused.
std::unique_ptr<TInputBytes> OpenMemberBytes(const TZipMember& member, std::string& why);

}  // namespace kel
