// The shared library is the core linked whole; this unit only gives the target a source.
#include "gatelink.h"
