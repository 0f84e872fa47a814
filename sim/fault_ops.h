// The operations of the fault plan's file-system and heap targets, as device.toml names them.
// The simulated device reads its plan and asks it with these names, the sweeps count the calls of
// a boot by them, and the fault platform of the wine runs reads its plan with them too; that one
// is built for Windows, where the simulator is not, so this header stands on its own.
#pragma once

namespace qelm::sim::fault_ops {

// The target of the file-system calls, and its operations. "open" is an operation of every
// driver too.
inline constexpr char kFileSystem[] = "fs";
inline constexpr char kOpen[] = "open";
inline constexpr char kRead[] = "read";
inline constexpr char kWrite[] = "write";
inline constexpr char kDelete[] = "delete";
inline constexpr char kMove[] = "move";
inline constexpr char kMkdir[] = "mkdir";
inline constexpr char kRmdir[] = "rmdir";
inline constexpr char kSetAttr[] = "setattr";
inline constexpr char kCopy[] = "copy";
inline constexpr char kFind[] = "find";

inline constexpr const char* kFileSystemOps[] = {kOpen,  kRead,  kWrite,   kDelete, kMove,
                                                 kMkdir, kRmdir, kSetAttr, kCopy,   kFind};

// The target of the platform heap, and its one operation.
inline constexpr char kHeap[] = "heap";
inline constexpr char kAlloc[] = "alloc";

}  // namespace qelm::sim::fault_ops
