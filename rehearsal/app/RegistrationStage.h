#pragma once

// How far the first run has come, stored as its number ("Application" "Opening Screen"):
// a restart shows the page of the stage reached. From Registered on, the program starts
// normally.
enum class RegistrationStage {
    Language = 0,
    Title = 1,
    Email = 2,
    DeviceCode = 3,
    Personal = 4,
    Terms = 5,
    Registered = 6
};
