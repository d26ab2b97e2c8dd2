#pragma once
// The memory bound of the statistics visit (zelvorna-visit): the kernel's where the desktop
// offers it, else a watchdog of the helper's own.
//
// On a systemd desktop the helper asks the session's user manager for a transient scope of its
// own with MemoryMax, as desktops start their applications; the browser engine's processes are
// born inside it and the kernel holds them all to the bound. Elsewhere (no user manager, or no
// memory controller delegated to it) a watchdog adds up the memory of the helper and all its
// descendants ten times a second and ends the visit past a lower line.
//
// Threads: the helper's main thread only.

#include <QtGlobal>

namespace content {

class TVisitBound {
public:
    // Joins a scope with this memory bound; true once this process runs in it with the bound in
    // force. Waits at most about a second, before any other thread of the helper starts.
    static bool EnterDesktopScope(quint64 memoryMax);

    // Proportional memory of this process and every process descended from it.
    static qint64 TreeMemory();
};

} // namespace content
