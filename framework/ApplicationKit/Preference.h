#pragma once

#include <functional>

class Object;
class PBuffer;
class PRect;
class PString;

// The registrations of an Object. Each is a constructor of a class that holds
// no state: declared as a member next to the variable (or constructed in the
// owner's constructor), it registers the variable with the owner, which keeps
// the registration until it is destroyed. The variable must live as long as
// the owner.
//
//   class Voice : public Object {
//       int fGain = 0;
//       Preference fGainPreference{this, &fGain, sizeof fGain, "gain", 64};
//   };

// Preference: binds a variable to a named setting with a default (names and
// texts are cut to 31 and 127 characters). `size` is the variable's size in
// bytes; several elements make the binding an array, stored as a buffer
// setting ('BYTE', 'UBYT', 'SHRT', 'LONG', 'LLNG') or as one setting per
// element named "<name>_<index>" ('RECT').
class Preference
{
public:
    Preference(Object* owner, signed char* variable, int size, char const* name,
               signed char defaultValue); // 'BYTE'
    Preference(Object* owner, unsigned char* variable, int size, char const* name,
               unsigned char defaultValue); // 'UBYT'
    Preference(Object* owner, short* variable, int size, char const* name,
               short defaultValue); // 'SHRT'
    Preference(Object* owner, int* variable, int size, char const* name,
               int defaultValue); // 'LONG'
    Preference(Object* owner, unsigned int* variable, int size, char const* name,
               unsigned int defaultValue); // 'LONG'
    // 'LONG'; `changed` receives the variable's (first) value after each read.
    Preference(Object* owner, int* variable, int size, char const* name, int defaultValue,
               std::function<void(int)> changed);
    Preference(Object* owner, long long* variable, int size, char const* name,
               long long defaultValue); // 'LLNG'
    Preference(Object* owner, float* variable, int size, char const* name,
               float defaultValue); // 'FLOT', first element only
    // 'DBLE': registered, but neither read nor written.
    Preference(Object* owner, double* variable, int size, char const* name, double defaultValue);
    // 'CSTR': reading stores a malloc'd copy of the setting's text in the
    // variable without freeing what it pointed to; the caller frees the
    // copies (ObjectAutoFree frees the last one).
    Preference(Object* owner, char** variable, int size, char const* name, char const* defaultText);
    // 'CARR': a character array of `size` bytes, always NUL-terminated.
    Preference(Object* owner, char* array, int size, char const* name, char const* defaultText);
    Preference(Object* owner, PString* variable, int size, char const* name,
               char const* defaultText); // 'PSTR'
    // 'RECT': an array of size / 16 rectangles, each with the default.
    Preference(Object* owner, PRect* variable, int size, char const* name,
               PRect const& defaultValue);
    // 'PBUF': stored in the object record only.
    Preference(Object* owner, PBuffer* variable, int size, char const* name,
               PBuffer const* defaultValue);
    // 'OBJC': the bound object's own flat form, as a buffer setting and in
    // the object record. In the object record, an object whose flat form is
    // empty when it is read (one without registrations) reads nothing, as it
    // wrote nothing; bind objects that register in their constructors, not
    // ones that would gain their data items only by reading.
    Preference(Object* owner, Object* bound, char const* name);
};

// DumpVar: lists a variable for diagnostics. Nothing in the object base reads
// these registrations; they last as long as the owner.
class DumpVar
{
public:
    DumpVar(Object* owner, int* variable, int size, char const* name);     // 'LONG'
    DumpVar(Object* owner, float* variable, int size, char const* name);   // 'FLOT'
    DumpVar(Object* owner, char** variable, int size, char const* name);   // 'CSTR'
    DumpVar(Object* owner, char* array, int size, char const* name);       // 'CARR'
    DumpVar(Object* owner, Object** variable, int size, char const* name); // 'OBJC'
    DumpVar(Object* owner, Object* object, int size, char const* name);    // 'OBJC'
    DumpVar(Object* owner, PString* variable, int size, char const* name); // 'PSTR'
    DumpVar(Object* owner, PBuffer* variable, int size, char const* name); // 'PBUF'
    // With a function to call when listing.
    DumpVar(Object* owner, int* variable, int size, char const* name,
            std::function<void()> function);
    DumpVar(Object* owner, float* variable, int size, char const* name,
            std::function<void()> function);
    DumpVar(Object* owner, char** variable, int size, char const* name,
            std::function<void()> function);
    DumpVar(Object* owner, char* array, int size, char const* name, std::function<void()> function);
    DumpVar(Object* owner, Object** variable, int size, char const* name,
            std::function<void()> function);
};

// ObjectAutoFree: when the owner is destroyed, the block the variable then
// points to (from malloc) is freed.
class ObjectAutoFree
{
public:
    ObjectAutoFree(Object* owner, void** variable);
    ObjectAutoFree(Object* owner, char** variable);
};

// ObjectAutoDelete: when the owner is destroyed, the object the variable then
// points to is deleted.
class ObjectAutoDelete
{
public:
    ObjectAutoDelete(Object* owner, Object** variable);
};
