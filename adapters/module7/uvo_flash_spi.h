// Module 7's side of the shared flash-controller driver: what the family gives it (debug
// mask, usable size, valid bank, PHY interface, the MAC addresses an image write keeps).
#pragma once

#include "kel/src/kelflash_controller.h"

extern const KEL_FLASH_CONTROLLER_FAMILY UVO_FLASH_CONTROLLER;
