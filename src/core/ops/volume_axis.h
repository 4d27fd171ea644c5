#pragma once
// The three axes of a volume, shared by the volume operations and the
// projections of the 2D plot window's tools.

namespace dravone {

enum class VolumeAxis { X = 0, Y = 1, Z = 2 };

} // namespace dravone
