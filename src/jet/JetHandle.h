#pragma once

// libmdb's types, for the Jet layer's own sources only: no header of the layer exposes them.
#include <mdbtools.h>

namespace kestrel::jet {

/// An open libmdb handle; closed when destroyed.
struct JetHandle
{
    MdbHandle *mdb = nullptr;
    ~JetHandle()
    {
        if (mdb)
            mdb_close(mdb);
    }
};

} // namespace kestrel::jet
