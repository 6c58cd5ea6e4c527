// Objects: the master tables (state, owner, room, class bits), the room
// object rows, where an object is, its code and verbs, its walk-to point,
// distances, the inventory and flobjects.
#pragma once

#include <cstdint>

#include "room/room_state.h"

namespace qm {

struct Engine;

// The room object table's rows (row 0 unused).
ObjectRow* ObjectRows(Engine& e);
int32_t ObjectRowCount(Engine& e);  // rows the table holds
int32_t ObjectCount(Engine& e);     // the global object count

int32_t getRoom(Engine& e, int32_t obj);
int32_t getState(Engine& e, int32_t obj);
void putState(Engine& e, int32_t obj, int32_t state);
int32_t getOwner(Engine& e, int32_t obj);
void putOwner(Engine& e, int32_t obj, int32_t owner);
int32_t getClass(Engine& e, int32_t obj, int32_t k);
void putClass(Engine& e, int32_t obj, int32_t k, int32_t on);

// 1 in the room, 4 in the room as a flobject, 0 in the inventory, -1 nowhere.
int32_t WhereIsObject(Engine& e, int32_t obj);
int32_t FindObjectRow(Engine& e, int32_t obj);
int32_t FindInventorySlot(Engine& e, int32_t obj);
// Empties the inventory list (a game that starts holds nothing).
void EmptyInventory(Engine& e);
// Where an object's code lives: the glob (type, number) and the offset of its "OBCD" copy in it.
bool GetObjectCodeLocation(Engine& e, int32_t obj, int32_t& type, int32_t& number, int32_t& offset);
const uint8_t* GetObjectCodeBase(Engine& e, int32_t obj);
int32_t GetObjectCodeOffset(Engine& e, int32_t obj);
int32_t FindVerbEntry(Engine& e, int32_t obj, int32_t verb);
// The walk-to point and the facing direction of an object with a room row.
void GetWalkToPoint(Engine& e, int32_t obj, int32_t& x, int32_t& y, int32_t& dir);
int32_t ObjectDistanceBetweenPoints(int32_t x1, int32_t y1, int32_t s1, int32_t x2, int32_t y2, int32_t s2);
void PickUpObject(Engine& e, int32_t obj, int32_t room);
int32_t MakeFlobject(Engine& e, int32_t obj, int32_t row);
void SetFlobjectKeep(Engine& e, int32_t obj, int32_t on);
void RefreshObjectStates(Engine& e);
// The object numbers of the current room's rows, in row order, up to `capacity`; returns how many.
int32_t ObjectsInRoom(Engine& e, int32_t* out, int32_t capacity);
// Reads an object's "CDHD" into its row (number, position, size, parent, direction).
void FillRowFromCodeHeader(Engine& e, ObjectRow& row, const uint8_t* cdhd);

}  // namespace qm
