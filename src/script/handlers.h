// The opcode handlers (each reads its code operands, pops its stack operands,
// acts and pushes its result).
#pragma once

namespace qm {

// Declares one handler per opcode, each taking the engine by reference and returning nothing, by
// running one declaring macro over lists of opcode names grouped by area. The lists are X-macros:
// each applies whatever one-parameter macro it is given to every name it holds, so a name added to
// a list is declared here with no other edit. Engine is only forward-declared because the handlers
// take it by reference.
struct Engine;

// Each list takes a macro X and applies it to each name in turn; the trailing backslashes keep the
// list one logical line, so every continued line must end in one.
#define QM_CORE_HANDLERS(X)                                                                                        \
  X(PushByte) X(PushWord) X(PushDword) X(PushVar) X(PushString) X(Dup) X(Not) X(Eq) X(Ne) X(Gt) X(Lt) X(Le) X(Ge)   \
  X(Add) X(Sub) X(Mul) X(Div) X(And) X(Or) X(Pop) X(IsAnyOf) X(WriteVar) X(SkipDwords) X(IncVar) X(ResetCutscenes) \
  X(DecVar) X(ReadTimer) X(StartTimer) X(JumpIf) X(JumpUnless) X(StartScript) X(StartScriptQuick) X(StartObject)    \
  X(EndScript) X(EndCutscene) X(BeginCutscene) X(FreezeScripts) X(BreakHere) X(Jump) X(StopObjectScript)           \
  X(StopScript) X(Random) X(RandomBetween) X(IsScriptRunning) X(BeginOverride) X(EndOverride) X(IgnoreList)        \
  X(Pop2) X(Wait) X(IsInList) X(Delay) X(DelaySeconds) X(DelayMinutes) X(StartObjectRecursive)                      \
  X(StartScriptRecursive) X(IgnoreString) X(Abs) X(WaitFrames) X(PickOneOf) X(PickOneOfDefault) X(NoOp)             \
  X(JumpToScript) X(BitAnd) X(BitOr) X(IsRoomScriptRunning)

// Array handlers, and the string handlers that work on string arrays.
#define QM_ARRAY_HANDLERS(X)                                                                                   \
  X(ReadArray) X(ReadArray2d) X(WriteArray) X(ArrayToNumber) X(MakeArrayRoomLocal) X(WriteArray2d) X(IncArray) \
  X(DecArray) X(ArrayDimInfo) X(FreeArrayCount) X(ArrayCommand) X(DimArray) X(DimArray2d) X(ShuffleArray)      \
  X(FindAllObjects) X(MakeArrayLocal) X(PickVarRandom) X(RedimArray) X(CopyString) X(StringWidth)              \
  X(StringLength) X(Substring) X(ConcatStrings) X(CompareStrings) X(StringFitWidth) X(FindInString)

// Object, inventory, distance, room, camera and cursor handlers.
#define QM_WORLD_HANDLERS(X)                                                                                       \
  X(GetState) X(SetState) X(GetOwner) X(SetOwner) X(ClassOfIs) X(SetClass) X(ObjectDrawX) X(ObjectDrawY)          \
  X(DrawObject) X(StampObject) X(FindInventory) X(InventoryCount) X(PickUpObject) X(NewNameOf) X(VerbEntryPoint)  \
  X(ObjectAt) X(ObjectAtWithClasses) X(DistanceObjectObject) X(DistanceObjectPoint) X(DistancePointPoint)         \
  X(LoadRoom) X(SetCameraAt) X(PanCameraTo) X(RoomCommand) X(CursorCommand)

// Text output and simple drawing handlers.
#define QM_TEXT_HANDLERS(X)                                                                                    \
  X(PrintLine) X(PrintText) X(PrintDebug) X(PrintSystem) X(PrintActor) X(PrintEgo) X(TalkActor) X(TalkEgo)       \
  X(StopTalking) X(TalkLog) X(DrawLine) X(DrawBox) X(GetPixel)
// Actor handlers, with KernelGet and KernelSet among them.
#define QM_ACTOR_HANDLERS(X)                                                                                   \
  X(ActorMoving) X(ActorWalkBox) X(ActorCostume) X(ActorElevation) X(ActorWidth) X(ActorScale)                    \
  X(ActorAnimCounter) X(ActorRoom) X(ObjectDirection) X(ActorVariable) X(ObjectX) X(ObjectY) X(ActorAt)           \
  X(ClosestActor) X(PutActorAt) X(PutActorAtObject) X(FaceActor) X(AnimateActor) X(ActorCommand) X(KernelGet)     \
  X(KernelSet)

// Walking, box and sentence handlers.
#define QM_WALK_HANDLERS(X)                                                                                        \
  X(WalkActorTo) X(WalkActorToObject) X(IsActorInBox) X(FindBoxAt) X(SetBoxFlags) X(SetBoxPath) X(SetBoxSet)       \
  X(DoSentence) X(StopSentence)
#define QM_SOUND_HANDLERS(X) \
  X(StartSound) X(StopSound) X(IsSoundRunning) X(SoundPosition) X(GetSoundVariable) X(AppendSoundData)
// Polygon and wiz lists are short enough to fit on one line.
#define QM_POLYGON_HANDLERS(X) X(PolygonCommand) X(FindPolygonAt) X(DrawWizInPolygon)
#define QM_WIZ_HANDLERS(X) X(DrawWiz) X(CaptureWiz) X(PrintWiz)

// The file opcodes defined in src/script/file_ops.cpp (OpenFile through CreateDirectory) are
// declared through this list.
#define QM_SYSTEM_HANDLERS(X)                                                                                  \
  X(ResourceCommand) X(LoadProgress) X(ResourceSize) X(HeapInfo) X(ReadIni) X(ReadIniFrom) X(WriteIni)           \
  X(WriteIniTo) X(SystemCommand) X(SetWindowTitle) X(InputDialog) X(InputDialogWith) X(GetDateTime) X(SystemWindow)                 \
  X(ActorFollowCamera) X(LoadRoomWithEgo) X(OpenFile) X(CloseFile) X(ReadFile) X(WriteFile) X(SeekFile)          \
  X(FilePosition) X(FileSize) X(DeleteFile) X(RenameFile) X(CreateDirectory)

// Turns a name N into the declaration void OpN(Engine& e); so X(Add) declares OpAdd.
#define QM_DECLARE_HANDLER(name) void Op##name(Engine& e);
// Each list is expanded once. The order of the lists is free because these are only declarations,
// and a name repeated in two lists would just repeat a legal function declaration. The macro is
// undefined afterwards so it does not leak to includers.
QM_TEXT_HANDLERS(QM_DECLARE_HANDLER)
QM_CORE_HANDLERS(QM_DECLARE_HANDLER)
QM_ARRAY_HANDLERS(QM_DECLARE_HANDLER)
QM_WORLD_HANDLERS(QM_DECLARE_HANDLER)
QM_WALK_HANDLERS(QM_DECLARE_HANDLER)
QM_ACTOR_HANDLERS(QM_DECLARE_HANDLER)
QM_SOUND_HANDLERS(QM_DECLARE_HANDLER)
QM_SYSTEM_HANDLERS(QM_DECLARE_HANDLER)
QM_POLYGON_HANDLERS(QM_DECLARE_HANDLER)
QM_WIZ_HANDLERS(QM_DECLARE_HANDLER)
#undef QM_DECLARE_HANDLER

// Numbers that are no opcode: "Torvo Opcode %d illegal".
void OpIllegal(Engine& e);

}  // namespace qm
