#include "print/truetype.h"
