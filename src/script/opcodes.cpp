#include "script/opcodes.h"

#include <array>
#include <cstring>

#include "script/handlers.h"

namespace qm {

namespace {

constexpr SubOpInfo kStartFlags[] = {{195, "recursive", ""}, {199, "freeze-resistant", ""}, {200, "both", ""}};
constexpr SubOpInfo kReadTimer[] = {{10, "ms", ""}};
constexpr SubOpInfo kStartTimer[] = {{158, "start", ""}};
constexpr SubOpInfo kWait[] = {{168, "actor", "j"}, {169, "message", ""}, {170, "camera", ""}, {171, "sentence", ""}};
constexpr SubOpInfo kDimInfo[] = {{1, "columns", "v"}, {2, "rows", "v"}, {3, "columns-3", "v"}};
constexpr SubOpInfo kArrayCommand[] = {{7, "string", "v"}, {194, "format", "v"}, {206, "copy", "v"},
                                       {207, "cat", "v"},  {208, "assign", "v"}, {212, "assign-row", "v"}};
constexpr SubOpInfo kDim[] = {{2, "bit", "v"},   {3, "nibble", "v"}, {4, "byte", "v"}, {5, "int16", "v"},
                              {6, "int32", "v"}, {7, "string", "v"}, {204, "free", "v"}};
constexpr SubOpInfo kDim2d[] = {{2, "bit", "v"},   {3, "nibble", "v"}, {4, "byte", "v"},
                                {5, "int16", "v"}, {6, "int32", "v"},  {7, "string", "v"}};
constexpr SubOpInfo kDrawObject[] = {{62, "at-state", ""}, {63, "state", ""}, {65, "at", ""}};
constexpr SubOpInfo kRoomCommand[] = {
    {172, "camera-limits", ""}, {174, "screen-layout", ""},   {175, "set-color", ""},
    {179, "intensity", ""},     {180, "save-load", ""},       {181, "transition", ""},
    {182, "intensity-rgb", ""}, {186, "ignore-four", ""},     {187, "speed-entry", ""},
    {213, "palette", ""},       {220, "copy-color", ""},      {221, "save-load-named", ""},
    {234, "swap-objects", ""},  {236, "palette-from-room", ""}};
constexpr SubOpInfo kCursorCommand[] = {
    {19, "image", ""},          {20, "image-form-1", ""},     {144, "cursor-on", ""},    {145, "cursor-off", ""},
    {146, "input-on", ""},      {147, "input-off", ""},       {148, "cursor-inc", ""},   {149, "cursor-dec", ""},
    {150, "input-inc", ""},     {151, "input-dec", ""},       {153, "cursor-id", ""},    {156, "charset", ""},
    {157, "charset-colors", ""}};
constexpr SubOpInfo kPrint[] = {
    {65, "at", ""},          {66, "color", ""},   {67, "right", ""},  {69, "center", ""},  {71, "left", ""},
    {72, "overhead", ""},    {73, "ignore-two", ""}, {74, "no-talk-animation", ""}, {75, "text", "s"},
    {194, "format", "s"},    {249, "colors", ""}, {254, "begin", ""}, {255, "save", ""}};
constexpr SubOpInfo kActorCommand[] = {
    {197, "select", ""},         {21, "user-conditions", ""}, {24, "talk-condition", ""},
    {64, "default-clip", ""},    {76, "costume", ""},         {77, "walk-speed", ""},
    {78, "sounds", ""},          {79, "walk-chore", ""},      {80, "talk-chores", ""},
    {81, "stand-chore", ""},     {82, "ignore-three", ""},    {83, "reset-settings", ""},
    {84, "elevation", ""},       {85, "default-chores", ""},  {86, "colour", ""},
    {87, "talk-colour", ""},     {88, "name", ""},            {89, "init-chore", ""},
    {91, "width", ""},           {92, "scale", ""},           {93, "box-plane", ""},
    {94, "plane", ""},           {95, "ignore-boxes", ""},    {96, "follow-boxes", ""},
    {97, "animation-period", ""}, {99, "talk-position", ""},  {156, "talk-charset", ""},
    {198, "variable", ""},       {215, "walk-option-on", ""}, {216, "walk-option-off", ""},
    {217, "reset-partial", ""},  {218, "draw-into-background", ""}, {219, "draw-to-front", ""},
    {225, "talkie-line", ""}};
constexpr SubOpInfo kRedim[] = {{4, "byte", "v"}, {5, "int16", "v"}, {6, "int32", "v"}};
constexpr SubOpInfo kStartSound[] = {{9, "soft", ""},      {23, "variable", ""},   {25, "volume", ""},
                                     {56, "immediate", ""}, {164, "duplicate", ""}, {224, "frequency", ""},
                                     {230, "channel", ""},  {231, "offset", ""},    {232, "sound", ""},
                                     {245, "loop", ""},     {255, "end", ""}};
constexpr SubOpInfo kAppendSound[] = {{27, "source", ""}, {217, "reset", ""}, {232, "target", ""}};
constexpr SubOpInfo kResourceCommand[] = {
    {100, "load-script", ""},    {101, "load-sound", ""},       {102, "load-costume", ""},
    {103, "load-room", ""},      {104, "free-script", ""},      {105, "free-sound", ""},
    {106, "free-costume", ""},   {107, "free-room", ""},        {108, "lock-script", ""},
    {109, "lock-sound", ""},     {110, "lock-costume", ""},     {111, "lock-room", ""},
    {112, "unlock-script", ""},  {113, "unlock-sound", ""},     {114, "unlock-costume", ""},
    {115, "unlock-room", ""},    {116, "purge", ""},            {117, "load-charset", ""},
    {118, "free-charset", ""},   {119, "make-flobject", ""},    {120, "queue-script", ""},
    {121, "queue-sound", ""},    {122, "queue-costume", ""},    {123, "queue-room", ""},
    {159, "unlock-image", ""},   {192, "free-image", ""},       {201, "load-image", ""},
    {202, "lock-image", ""},     {203, "queue-image", ""},      {233, "keep-flobject", ""},
    {235, "release-flobject", ""}};
constexpr SubOpInfo kLoadProgress[] = {
    {18, "image", ""}, {226, "room", ""}, {227, "costume", ""}, {228, "sound", ""}, {229, "script", ""}};
constexpr SubOpInfo kResourceSize[] = {
    {13, "sound", ""}, {14, "room", ""}, {15, "image", ""}, {16, "costume", ""}, {17, "script", ""}};
constexpr SubOpInfo kHeapInfo[] = {{11, "total-free", ""}, {12, "largest-free", ""}};
constexpr SubOpInfo kFileTransfer[] = {{4, "byte", ""}, {5, "word", ""}, {6, "dword", ""}, {8, "array", "b"}};
constexpr SubOpInfo kIniValue[] = {{6, "number", ""}, {7, "string", ""}};
constexpr SubOpInfo kSystemCommand[] = {
    {22, "clear-object-queue", ""}, {26, "show-screen", ""}, {158, "restart", ""},
    {160, "ask-quit", ""},          {244, "quit", ""},        {251, "run-program", ""},
    {252, "restart-with-text", ""}};
constexpr SubOpInfo kWindowTitle[] = {{243, "set", ""}};
constexpr SubOpInfo kSystemWindow[] = {{57, "select", ""},     {58, "value", ""},     {59, "ignore-59", ""},
                                       {60, "list", ""},       {61, "ignore-61", ""}, {217, "ignore-217", ""}};
constexpr SubOpInfo kPolygonCommand[] = {{246, "add", ""}, {247, "delete", ""}, {248, "add-room-local", ""}};

template <size_t N>
constexpr OpcodeInfo Op(uint8_t n, const char* name, const char* code, OpHandler h, const SubOpInfo (&subs)[N],
                        const char* subDefault = "") {
  return OpcodeInfo{n, name, code, h, subs, static_cast<uint8_t>(N), subDefault};
}
constexpr OpcodeInfo Op(uint8_t n, const char* name, const char* code, OpHandler h) {
  return OpcodeInfo{n, name, code, h, nullptr, 0, ""};
}

constexpr OpcodeInfo kOpcodes[] = {
    Op(0, "push-byte", "b", OpPushByte),
    Op(1, "push-word", "w", OpPushWord),
    Op(2, "push-dword", "d", OpPushDword),
    Op(3, "push-var", "v", OpPushVar),
    Op(4, "push-string", "s", OpPushString),
    Op(7, "read-array", "v", OpReadArray),
    Op(11, "read-array-2d", "v", OpReadArray2d),
    Op(12, "dup", "", OpDup),
    Op(13, "not", "", OpNot),
    Op(14, "eq", "", OpEq),
    Op(15, "ne", "", OpNe),
    Op(16, "gt", "", OpGt),
    Op(17, "lt", "", OpLt),
    Op(18, "le", "", OpLe),
    Op(19, "ge", "", OpGe),
    Op(20, "add", "", OpAdd),
    Op(21, "sub", "", OpSub),
    Op(22, "mul", "", OpMul),
    Op(23, "div", "", OpDiv),
    Op(24, "and", "", OpAnd),
    Op(25, "or", "", OpOr),
    Op(26, "pop", "", OpPop),
    Op(27, "is-any-of", "", OpIsAnyOf),
    Op(67, "write-var", "v", OpWriteVar),
    Op(69, "append-sound-data", "o", OpAppendSoundData, kAppendSound),
    Op(70, "file-size", "", OpFileSize),
    Op(71, "write-array", "v", OpWriteArray),
    Op(72, "array-to-number", "", OpArrayToNumber),
    Op(73, "get-sound-variable", "", OpGetSoundVariable),
    Op(74, "make-array-room-local", "", OpMakeArrayRoomLocal),
    Op(75, "write-array-2d", "v", OpWriteArray2d),
    Op(76, "skip-dwords", "dd", OpSkipDwords),
    Op(77, "read-ini-from", "o", OpReadIniFrom, kIniValue),
    Op(78, "write-ini-to", "o", OpWriteIniTo, kIniValue),
    Op(79, "inc-var", "v", OpIncVar),
    Op(80, "reset-cutscenes", "", OpResetCutscenes),
    Op(81, "heap-info", "o", OpHeapInfo, kHeapInfo),
    Op(82, "object-at-with-classes", "", OpObjectAtWithClasses),
    Op(83, "inc-array", "v", OpIncArray),
    Op(84, "object-draw-x", "", OpObjectDrawX),
    Op(85, "object-draw-y", "", OpObjectDrawY),
    Op(86, "capture-wiz", "", OpCaptureWiz),
    Op(87, "dec-var", "v", OpDecVar),
    Op(88, "read-timer", "o", OpReadTimer, kReadTimer),
    Op(89, "start-timer", "o", OpStartTimer, kStartTimer),
    Op(90, "sound-position", "", OpSoundPosition),
    Op(91, "dec-array", "v", OpDecArray),
    Op(92, "jump-if", "j", OpJumpIf),
    Op(93, "jump-unless", "j", OpJumpUnless),
    Op(94, "start-script", "o", OpStartScript, kStartFlags),
    Op(95, "start-script-quick", "", OpStartScriptQuick),
    Op(96, "start-object", "o", OpStartObject, kStartFlags),
    Op(97, "draw-object", "o", OpDrawObject, kDrawObject),
    Op(98, "print-wiz", "", OpPrintWiz),
    Op(99, "array-dim-info", "o", OpArrayDimInfo, kDimInfo, "v"),
    Op(100, "free-array-count", "", OpFreeArrayCount),
    Op(101, "end-script", "", OpEndScript),
    Op(102, "end-script-2", "", OpEndScript),
    Op(103, "end-cutscene", "", OpEndCutscene),
    Op(104, "begin-cutscene", "", OpBeginCutscene),
    Op(105, "system-window", "o", OpSystemWindow, kSystemWindow),
    Op(106, "freeze-scripts", "", OpFreezeScripts),
    Op(107, "cursor-command", "o", OpCursorCommand, kCursorCommand),
    Op(108, "break-here", "", OpBreakHere),
    Op(109, "class-of-is", "", OpClassOfIs),
    Op(110, "set-class", "", OpSetClass),
    Op(111, "get-state", "", OpGetState),
    Op(112, "set-state", "", OpSetState),
    Op(113, "set-owner", "", OpSetOwner),
    Op(114, "get-owner", "", OpGetOwner),
    Op(115, "jump", "j", OpJump),
    Op(116, "start-sound", "o", OpStartSound, kStartSound),
    Op(117, "stop-sound", "", OpStopSound),
    Op(119, "stop-object-script", "", OpStopObjectScript),
    Op(120, "pan-camera-to", "", OpPanCameraTo),
    Op(121, "actor-follow-camera", "", OpActorFollowCamera),
    Op(122, "set-camera-at", "", OpSetCameraAt),
    Op(123, "load-room", "", OpLoadRoom),
    Op(124, "stop-script", "", OpStopScript),
    Op(125, "walk-actor-to-object", "", OpWalkActorToObject),
    Op(126, "walk-actor-to", "", OpWalkActorTo),
    Op(127, "put-actor-at", "", OpPutActorAt),
    Op(128, "put-actor-at-object", "", OpPutActorAtObject),
    Op(129, "face-actor", "", OpFaceActor),
    Op(130, "animate-actor", "", OpAnimateActor),
    Op(131, "do-sentence", "", OpDoSentence),
    Op(132, "pick-up-object", "", OpPickUpObject),
    Op(133, "load-room-with-ego", "", OpLoadRoomWithEgo),
    Op(134, "closest-actor", "", OpClosestActor),
    Op(135, "random", "", OpRandom),
    Op(136, "random-between", "", OpRandomBetween),
    Op(138, "actor-moving", "", OpActorMoving),
    Op(139, "is-script-running", "", OpIsScriptRunning),
    Op(140, "actor-room", "", OpActorRoom),
    Op(141, "object-x", "", OpObjectX),
    Op(142, "object-y", "", OpObjectY),
    Op(143, "object-direction", "", OpObjectDirection),
    Op(144, "actor-walk-box", "", OpActorWalkBox),
    Op(145, "actor-costume", "", OpActorCostume),
    Op(146, "find-inventory", "", OpFindInventory),
    Op(147, "inventory-count", "", OpInventoryCount),
    Op(149, "begin-override", "", OpBeginOverride),
    Op(150, "end-override", "", OpEndOverride),
    Op(151, "new-name-of", "", OpNewNameOf),
    Op(152, "is-sound-running", "", OpIsSoundRunning),
    Op(153, "set-box-flags", "", OpSetBoxFlags),
    Op(154, "set-box-path", "", OpSetBoxPath),
    Op(155, "resource-command", "o", OpResourceCommand, kResourceCommand),
    Op(156, "room-command", "o", OpRoomCommand, kRoomCommand),
    Op(157, "actor-command", "o", OpActorCommand, kActorCommand),
    Op(159, "actor-at", "", OpActorAt),
    Op(160, "object-at", "", OpObjectAt),
    Op(161, "ignore-list", "", OpIgnoreList),
    Op(162, "actor-elevation", "", OpActorElevation),
    Op(163, "verb-entry-point", "", OpVerbEntryPoint),
    Op(164, "array-command", "o", OpArrayCommand, kArrayCommand, "v"),
    Op(166, "draw-box", "", OpDrawBox),
    Op(167, "pop-2", "", OpPop2),
    Op(168, "actor-width", "", OpActorWidth),
    Op(169, "wait", "o", OpWait, kWait),
    Op(170, "actor-scale", "", OpActorScale),
    Op(171, "actor-anim-counter", "", OpActorAnimCounter),
    Op(172, "draw-wiz-in-polygon", "", OpDrawWizInPolygon),
    Op(173, "is-in-list", "", OpIsInList),
    Op(174, "system-command", "o", OpSystemCommand, kSystemCommand),
    Op(175, "is-actor-in-box", "", OpIsActorInBox),
    Op(176, "delay", "", OpDelay),
    Op(177, "delay-seconds", "", OpDelaySeconds),
    Op(178, "delay-minutes", "", OpDelayMinutes),
    Op(179, "stop-sentence", "", OpStopSentence),
    Op(180, "print-line", "o", OpPrintLine, kPrint),
    Op(181, "print-text", "o", OpPrintText, kPrint),
    Op(182, "print-debug", "o", OpPrintDebug, kPrint),
    Op(183, "print-system", "o", OpPrintSystem, kPrint),
    Op(184, "print-actor", "o", OpPrintActor, kPrint),
    Op(185, "print-ego", "o", OpPrintEgo, kPrint),
    Op(186, "talk-actor", "s", OpTalkActor),
    Op(187, "talk-ego", "s", OpTalkEgo),
    Op(188, "dim-array", "o", OpDimArray, kDim, "v"),
    Op(189, "end-script-3", "", OpEndScript),
    Op(190, "start-object-recursive", "", OpStartObjectRecursive),
    Op(191, "start-script-recursive", "", OpStartScriptRecursive),
    Op(192, "dim-array-2d", "o", OpDimArray2d, kDim2d, "v"),
    Op(193, "ignore-string", "", OpIgnoreString),
    Op(196, "abs", "", OpAbs),
    Op(197, "distance-object-object", "", OpDistanceObjectObject),
    Op(198, "distance-object-point", "", OpDistanceObjectPoint),
    Op(199, "distance-point-point", "", OpDistancePointPoint),
    Op(200, "kernel-get", "", OpKernelGet),
    Op(201, "kernel-set", "", OpKernelSet),
    Op(202, "wait-frames", "", OpWaitFrames),
    Op(203, "pick-one-of", "", OpPickOneOf),
    Op(204, "pick-one-of-default", "", OpPickOneOfDefault),
    Op(205, "stamp-object", "", OpStampObject),
    Op(206, "draw-wiz", "", OpDrawWiz),
    Op(207, "input-dialog", "", OpInputDialog),
    Op(208, "get-date-time", "", OpGetDateTime),
    Op(209, "stop-talking", "", OpStopTalking),
    Op(210, "actor-variable", "", OpActorVariable),
    Op(211, "no-op", "", OpNoOp),
    Op(212, "shuffle-array", "v", OpShuffleArray),
    Op(213, "jump-to-script", "o", OpJumpToScript, kStartFlags),
    Op(214, "bit-and", "", OpBitAnd),
    Op(215, "bit-or", "", OpBitOr),
    Op(216, "is-room-script-running", "", OpIsRoomScriptRunning),
    Op(217, "close-file", "", OpCloseFile),
    Op(218, "open-file", "", OpOpenFile),
    Op(219, "read-file", "o", OpReadFile, kFileTransfer),
    Op(220, "write-file", "o", OpWriteFile, kFileTransfer),
    Op(221, "find-all-objects", "", OpFindAllObjects),
    Op(222, "delete-file", "", OpDeleteFile),
    Op(223, "rename-file", "", OpRenameFile),
    Op(224, "draw-line", "b", OpDrawLine),
    Op(225, "get-pixel", "b", OpGetPixel),
    Op(226, "make-array-local", "", OpMakeArrayLocal),
    Op(227, "pick-var-random", "v", OpPickVarRandom),
    Op(228, "set-box-set", "", OpSetBoxSet),
    Op(233, "seek-file", "", OpSeekFile),
    Op(234, "redim-array", "o", OpRedimArray, kRedim, "v"),
    Op(235, "file-position", "", OpFilePosition),
    Op(236, "copy-string", "", OpCopyString),
    Op(237, "string-width", "", OpStringWidth),
    Op(238, "string-length", "", OpStringLength),
    Op(239, "substring", "", OpSubstring),
    Op(240, "concat-strings", "", OpConcatStrings),
    Op(241, "compare-strings", "", OpCompareStrings),
    Op(242, "load-progress", "o", OpLoadProgress, kLoadProgress),
    Op(243, "read-ini", "o", OpReadIni, kIniValue),
    Op(244, "write-ini", "o", OpWriteIni, kIniValue),
    Op(245, "string-fit-width", "", OpStringFitWidth),
    Op(246, "find-in-string", "", OpFindInString),
    Op(247, "find-box-at", "", OpFindBoxAt),
    Op(248, "resource-size", "o", OpResourceSize, kResourceSize),
    Op(249, "create-directory", "", OpCreateDirectory),
    Op(250, "set-window-title", "o", OpSetWindowTitle, kWindowTitle),
    Op(251, "polygon-command", "o", OpPolygonCommand, kPolygonCommand),
    Op(252, "find-polygon-at", "", OpFindPolygonAt),
};

constexpr std::array<OpcodeInfo, 256> BuildMap() {
  std::array<OpcodeInfo, 256> map{};
  for (int i = 0; i < 256; ++i) map[i] = OpcodeInfo{static_cast<uint8_t>(i), nullptr, nullptr, OpIllegal, nullptr, 0, ""};
  for (const OpcodeInfo& op : kOpcodes) map[op.number] = op;
  return map;
}

constexpr std::array<OpcodeInfo, 256> kMap = BuildMap();
static_assert(sizeof kOpcodes / sizeof kOpcodes[0] == 197, "the opcode map has 197 opcodes");
constexpr bool EveryRowKnowsItsOperands() {
  for (const OpcodeInfo& op : kOpcodes)
    if (!op.code) return false;
  return true;
}
static_assert(EveryRowKnowsItsOperands(), "every opcode of the map has its operand kinds");

}  // namespace

const OpcodeInfo& OpcodeFor(uint8_t number) { return kMap[number]; }

const OpcodeInfo* OpcodeByName(std::string_view name) {
  for (const OpcodeInfo& op : kOpcodes)
    if (name == op.name) return &kMap[op.number];
  return nullptr;
}

const SubOpInfo* SubOpcodeFor(const OpcodeInfo& op, uint8_t value) {
  for (uint8_t i = 0; i < op.subCount; ++i)
    if (op.subs[i].value == value) return &op.subs[i];
  return nullptr;
}

const char* SubOpcodeOperands(const OpcodeInfo& op, uint8_t value) {
  const SubOpInfo* sub = SubOpcodeFor(op, value);
  return sub ? sub->code : op.subDefault;
}

}  // namespace qm
