// How large a picture the program reads.
#pragma once

namespace pictureLimits {

// Allocation limit of the image reader in MiB, set once for the whole
// process (QImageReader::setAllocationLimit). Qt's default of 128 MiB
// refuses pictures beyond about 33 megapixels of 32-bit pixels, well below
// what today's cameras deliver. 1024 MiB reads pictures of up to about 268
// megapixels at 4 bytes a pixel (a 200-megapixel photo needs 800 MiB);
// what lies beyond is no photo a customer orders, and its header alone
// must not make the program allocate many gigabytes.
constexpr int kAllocationLimitMb = 1024;

} // namespace pictureLimits
