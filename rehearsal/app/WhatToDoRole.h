#pragma once

// Whose instructions the what-to-do page shows; Choice is the page that asks.
enum class WhatToDoRole { Choice = 0, Director = 1, Actor = 2, Both = 3, Crew = 4 };
