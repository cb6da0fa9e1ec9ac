#include "control/file_access.h"
