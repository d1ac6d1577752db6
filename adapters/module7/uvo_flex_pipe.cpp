// Flexible-pipeline tables of the `uvo` layer (interim bodies until the table code lands).
#include "adapters/module7/uvo_flex_pipe.h"

int uvo_init_flex_tables(uvo_hw*) { return UVO_SUCCESS; }
void uvo_free_flex_tables(uvo_hw*) {}
void uvo_free_pkg_copy(uvo_hw*) {}
