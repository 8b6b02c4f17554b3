// The account library's font resource, taken away and given back by the
// icon tests. Q_CLEANUP_RESOURCE and Q_INIT_RESOURCE declare the resource's
// functions where they are used, which must be outside any namespace: so
// here, and not in a test's source (a test program puts each test's source
// in a namespace of its own).
#pragma once

#include <QtGlobal>

inline void removeAccountFonts()
{
    Q_CLEANUP_RESOURCE(kv_account_fonts);
}

inline void restoreAccountFonts()
{
    Q_INIT_RESOURCE(kv_account_fonts);
}
