#pragma once

#include <cstdint>

#include "engine/network/Message.h"
#include "engine/network/NetFields.h"

// Delta coding of entity and player states against a base the receiver already holds, in
// packed messages. Only the rows up to the last changed one travel, each behind a change
// bit. The writers count the changes of every row in the tables' use counts. The client's
// cvar cl_shownet selects traces on the default logger: -1 and 2 or more entities, -2 and
// 2 or more player states, exactly 4 also the names of the 16-slot blocks. Main thread only.
//
// Entity delta (after the 13-bit number):
//     1                          removed
//     0 0                        unchanged (written only when forced)
//     0 1 lc:8 {row}*lc          changed; row = 0 | 1 (0 | 1 value), the value 0 as the 0
//
// Player delta:  lc:8 {row}*lc   row = 0 | 1 value; a block row = 0 | 1 mask:16 {slot:16}

// from or to may be null: no to means the entity went away (nothing is written when from is
// null too); no from means a base of zeros. Unchanged states are written only when forced.
// A to number above 8191 is a program error and fatal.
void MSG_WriteDeltaEntity(msg_t* msg, const entityState_t* from, const entityState_t* to, bool force);
// number is the 13-bit entity number the caller has read; from is the base (null: zeros).
// Drops the game for a number above 8191 ("Bad delta entity number: %i") and for a bad row
// count ("invalid entityState field count").
void MSG_ReadDeltaEntity(msg_t* msg, const entityState_t* from, entityState_t* to, int32_t number);

// from null means a base of zeros. Both drop the game before a player table is installed
// ("no netcode table"); the reader also for a bad row count ("invalid playerState field
// count"). Only the installed player-state size is read from from and written to to.
void MSG_WriteDeltaPlayerstate(msg_t* msg, const playerState_t* from, const playerState_t* to);
void MSG_ReadDeltaPlayerstate(msg_t* msg, const playerState_t* from, playerState_t* to);
