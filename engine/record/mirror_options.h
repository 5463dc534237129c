// The option record of a mirror run, for the engine's layers.
//
// The record is part of the engine's public header, so that hosts see and
// fill the same typed structure the engine reads; every layer of the
// engine takes it from there through this header.
#pragma once

#include "corvane/corvane.h"
