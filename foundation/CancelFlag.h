#pragma once
// A job's cancel flag: a signed char that the thread answering a Cancel sets while the job's
// threads read it. Every read goes through IsCancelSet, an atomic load (the writer stores
// atomically too), so that no reader ever races the store. A null flag is never set.

namespace Vorn {

inline bool IsCancelSet(const signed char* flag) { return flag && __atomic_load_n(flag, __ATOMIC_ACQUIRE) != 0; }

}  // namespace Vorn
