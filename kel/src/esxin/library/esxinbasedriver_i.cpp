// The native-driver management channel of the ESXi OS layer.
#include "kel/src/esxin/library/esxinbasedriver_i.h"

KEL_STATUS _KelOsSpecOpenBaseDriverInterfaces() { return KEL_STATUS_BASE_DRIVER_NOT_FOUND; }
KEL_STATUS _KelOsSpecCloseBaseDriverInterfaces() { return KEL_SUCCESS; }
void _KelResetBaseDriverInterfaces() {}
