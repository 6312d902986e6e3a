// Memory asked of the system ahead of its use.
#pragma once

#include <cstddef>

// Has the system put pages behind the whole pages of [p, p + n) at once, as if each were written: one
// call instead of a fault per page, which a virtual machine makes dear. Nothing happens where the
// system cannot do it; the pages then come by faults as usual.
void prefault(void* p, std::size_t n);
