/*
 * Converts between text and packed codes with shifts, character i going to bits 8 * i, and
 * compares by packing the text again.
 */
#include "container/fourcc.h"

Fourcc makeFourcc(const char* text) {
    Fourcc code = 0;
    if (!text) return 0;
    for (int i = 0; i < 4 && text[i] != '\0'; ++i) {
        // Through unsigned char, so a character from 0x80 up is not sign-extended over the bytes
        // above it.
        code |= static_cast<Fourcc>(static_cast<unsigned char>(text[i])) << (8 * i);
    }
    return code;
}

bool isFourcc(Fourcc code, const char* text) {
    if (!text) return false;
    for (int i = 0; i < 4; ++i) {
        if (text[i] == '\0') return false;
    }
    return text[4] == '\0' && makeFourcc(text) == code;
}

const char* fourccToText(Fourcc code) {
    static char text[5];
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
    text[4] = '\0';
    return text;
}
