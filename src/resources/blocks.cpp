/*
 * Builds the identifier table from the shared identifier list, answers lookups on it by scanning
 * every row, and turns identifiers into printable text. The child walk keeps state per channel: a
 * call with a container records that container's end and the found child, and a call with a null
 * container resumes just past the last found child, up to that recorded end. Channel 1 serves
 * findBlock and channel 2 findInnerBlock, so an inner search leaves an outer continuation where it
 * was. findWrappedBlock reaches a child through the offsets table inside a WRAP block.
 */
#include "resources/blocks.h"

#include <cstring>

#include "core/engine.h"
#include "core/format.h"
#include "platform/files.h"

namespace qm {

namespace {

#define QM_ID_ROW(name, payload, what) {ID_##name, #name, payload, what},
constexpr BlockIdInfo kIds[] = {QM_BLOCK_IDS(QM_ID_ROW)};
#undef QM_ID_ROW


}  // namespace

const BlockIdInfo* BlockIdTable(int& count) {
  count = static_cast<int>(sizeof kIds / sizeof kIds[0]);
  return kIds;
}

const BlockIdInfo* BlockIdInfoFor(uint32_t id) {
  for (const BlockIdInfo& i : kIds)
    if (i.id == id) return &i;
  const auto hex = [](uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  // The two low bytes must be those of "IM00" and the two high bytes uppercase hex digits, so
  // "IM0A" shares the "IM00" row while "IM0a" finds none.
  if ((id & 0xFFFF) == (ID_IM00 & 0xFFFF) && hex(static_cast<uint8_t>(id >> 16)) && hex(static_cast<uint8_t>(id >> 24)))
    return BlockIdInfoFor(ID_IM00);
  return nullptr;
}

const char* BlockIdHolds(uint32_t id) {
  for (const BlockIdInfo& i : kIds)
    if (i.id == id) return i.holds;
  return nullptr;
}

std::string BlockIdString(uint32_t id) {
  const uint8_t c[4] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
                        static_cast<uint8_t>(id >> 24)};
  if (IsIdentifierText(c)) return std::string(reinterpret_cast<const char*>(c), 4);
  return Format("0x%08lx", id);
}

bool IsIdentifierText(const uint8_t* p) {
  for (int i = 0; i < 4; ++i) {
    const uint8_t c = p[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

const char* blockIdText(Engine& e, uint32_t id) {
  const std::string t = BlockIdString(id);
  // The text is at most ten characters plus its terminator, and each call overwrites the last, so
  // a returned pointer holds only until the next call.
  std::memcpy(e.blocks.idText, t.c_str(), t.size() + 1);
  return e.blocks.idText;
}

const uint8_t* findBlockOn(Engine& e, int channel, uint32_t id, const uint8_t* container) {
  BlockChannel& ch = e.blocks.channels[channel];
  const uint8_t* candidate;
  const uint8_t* end;
  if (container) {
    end = container + BlockSize(container);
    candidate = container + 8;
    ch.end = end;
  } else {
    // With no child found yet on this channel there is nothing to continue from.
    if (!ch.last) return nullptr;
    candidate = ch.last + BlockSize(ch.last);
    end = ch.end;
  }
  while (candidate < end) {
    // A child must hold its own header and end inside its container; any
    // other size would walk outside the resource or never move on.
    const int64_t room = end - candidate;
    // Fewer than 8 bytes left cannot hold a header, so the size counts as 0 and fails the check
    // below.
    const int32_t size = room >= 8 ? static_cast<int32_t>(BlockSize(candidate)) : 0;
    if (size < 8 || size > room)
      ReportError(e, "'%s' Not found in %03d... illegal block len %ld", blockIdText(e, id), e.room.currentRoom, size);
    if (BlockId(candidate) == id) {
      ch.last = candidate;
      return candidate;
    }
    candidate += size;
  }
  return nullptr;
}

const uint8_t* findBlock(Engine& e, uint32_t id, const uint8_t* container) { return findBlockOn(e, 1, id, container); }
const uint8_t* findInnerBlock(Engine& e, uint32_t id, const uint8_t* container) {
  return findBlockOn(e, 2, id, container);
}

const uint8_t* findWrappedBlock(Engine& e, const uint8_t* container, uint32_t index) {
  const uint8_t* wrap = findBlock(e, ID_WRAP, container);
  if (!wrap) return nullptr;
  const uint8_t* offs = findBlock(e, ID_OFFS, wrap);
  if (!offs) return nullptr;
  // Entries are 4 bytes each after the header: a block size of 24 gives 4 entries.
  const uint32_t n = (BlockSize(offs) - 8) / 4;
  if (index >= n) ReportError(e, "findWrappedBlock(%p,%d) overindex!\n", static_cast<const void*>(container), index);
  const uint32_t offset = ReadLE32(offs + 8 + 4 * index);
  // The offset comes from the data: the block it names must lie inside the wrap block.
  const uint8_t* wrapEnd = wrap + BlockSize(wrap);
  // Offsets count from the start of the OFFS block itself, not from its payload.
  const uint8_t* block = offs + offset;
  if (offset > static_cast<uint32_t>(wrapEnd - offs) || wrapEnd - block < 8 ||
      BlockSize(block) < 8 || BlockSize(block) > static_cast<uint32_t>(wrapEnd - block))
    ReportError(e, "findWrappedBlock(%p,%d) offset %ld outside its block", static_cast<const void*>(container), index,
                offset);
  return block;
}

}  // namespace qm
