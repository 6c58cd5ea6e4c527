// Polygons: the engine's table of four-cornered outlines in screen pixels,
// named by ids the game chooses. An object whose number is a polygon's id is
// hit-tested against that polygon, and Wiz images are warped into polygons,
// stretched corner to corner.
//
// The table's 200 slots live in the engine context (image/image_state.h); a
// slot is free while its id is 0. Room polygons come from the room's "POLD"
// block and go when the room is left; scripts add both kinds.
#pragma once

#include <cstdint>

#include "image/image_state.h"

namespace qm {

struct Engine;

// Takes the lowest free slot; a 201st polygon is the fatal "Out of polygon
// slots, max = 200". The same id may be added twice.
void AddPolygon(Engine& e, int32_t id, int32_t roomLocal, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                int32_t y3, int32_t x4, int32_t y4);
// Frees every slot whose id lies in fromId..toId.
void DeletePolygons(Engine& e, int32_t fromId, int32_t toId);
// Frees the room's polygons (leaving a room).
void DeleteRoomPolygons(Engine& e);
// Frees every slot (a game starts).
void ClearPolygons(Engine& e);
// Adds the polygons of a room's "POLD" block (the block's header at `pold`;
// the block lies inside its room) as room polygons.
void AddRoomPolygons(Engine& e, const uint8_t* pold);

// The id of the lowest slot whose polygon holds the point; 0 when none does.
int32_t FindPolygonAt(Engine& e, int32_t x, int32_t y);
// 1 when id is not 0 and a slot has it.
int32_t PolygonExists(const Engine& e, int32_t id);
// 1 when id is not 0 and a slot with that id holds the point.
int32_t IsPointInPolygonId(Engine& e, int32_t id, int32_t x, int32_t y);
// The outline test: the crossing rule, then points on a horizontal or
// vertical edge count as inside. `count` points, the last joined to the first.
int32_t PointInPolygon(const PolygonPoint* points, int32_t count, int32_t x, int32_t y);

// Draws image `image` stretched onto the polygon `polygonId` (the first slot
// with that id) in band 0's background buffer, or the front buffer with
// kWizFront; 1 when drawn, 0 when the image cannot be decoded.
int32_t WarpWizIntoPolygon(Engine& e, int32_t image, int32_t polygonId, int32_t flags);
// The warp of an image already decoded: `pixels` holds width x height bytes,
// row by row. 0 (nothing drawn) for an empty image.
int32_t WarpPixelsIntoPolygon(Engine& e, const uint8_t* pixels, int32_t width, int32_t height,
                              const PolygonSlot& polygon, int32_t flags);

}  // namespace qm
