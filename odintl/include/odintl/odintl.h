#pragma once
// Everything odintl exports.
#include <odintl/odcodeset.h>
#include <odintl/odintlinfo.h>
#include <odintl/odintllists.h>
#include <odintl/odlangcontext.h>
#include <odintl/odlanguage.h>
#include <odintl/odmapping.h>
#include <odintl/odordering.h>
#include <odintl/odunicodeprops.h>
