#pragma once
// Where the image has strong sharp edges (a collimator blade, a metal implant, the skin
// line against air), at every level of the pyramid. Compressing large-scale contrast
// scales the coarse bands down; around such an edge that would pull the plateaus next to
// it apart from the rest and draw a dark band beside the bright side and a bright band
// beside the dark one. The compression is therefore faded out where this map is 1.
#include "enhance/Plane.h"

#include <vector>

namespace quendril::enhance {

/// Maps for pyramid levels 0 .. levels.size() - 2: 0 far from strong edges, 1 on and
/// around them. An edge is strong where the band of level 1 (the detail of a few
/// pixels) exceeds `limit`, fully so at twice the limit; each coarser level's map
/// reaches about three of its own pixels around such an edge. Level 0 is not mapped
/// (empty plane), nor are pyramids of fewer than three levels.
std::vector<Plane> strongEdgeMaps(const std::vector<Plane> &levels, float limit);

} // namespace quendril::enhance
