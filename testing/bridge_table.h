#pragma once

// Tests call the program's exported methods through the program's own table,
// so they see the JSON the page sees.

#include "programs/bridge_table.h"
