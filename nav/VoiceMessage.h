#pragma once

#include <cstdint>

// What one spoken prompt is about, as the voice rules test it: a manoeuvre, the follow
// prompt or a road warning, with its stage, distance and speed.
struct VoiceMessage {
    // msg bits.
    static constexpr uint32_t left = 1;
    static constexpr uint32_t right = 2;
    static constexpr uint32_t keepLeft = 4;
    static constexpr uint32_t keepRight = 8;
    static constexpr uint32_t sharpLeft = 16;
    static constexpr uint32_t sharpRight = 32;
    static constexpr uint32_t uTurnLeft = 64;
    static constexpr uint32_t uTurnRight = 128;
    static constexpr uint32_t onRoundabout = 256;
    // A manoeuvre that no script word names.
    static constexpr uint32_t unnamedManoeuvre = 512;
    static constexpr uint32_t follow = 1024;
    static constexpr uint32_t warning = 2048;
    // type bits: the stage.
    static constexpr uint32_t shortStage = 1;
    static constexpr uint32_t normalStage = 2;
    static constexpr uint32_t longStage = 4;
    static constexpr uint32_t additionalStage = 8;
    // then bits: single, or the first or second of two prompts spoken together.
    static constexpr uint32_t thenNo = 1;
    static constexpr uint32_t thenBefore = 2;
    static constexpr uint32_t thenAfter = 4;
    // The warning spoken as one signal sample, without the rules.
    static constexpr uint32_t signalWarning = 128;

    uint32_t msg = 0;
    uint32_t type = 0;
    int32_t exitNum = 0;
    uint8_t toRamp = 0;
    uint32_t then = 0;
    uint32_t wtype = 0;
    int32_t dist = 0;
    int32_t speed = -1;
};
