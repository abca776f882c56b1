#pragma once

class MIDIParameter;
class shared_mutex;

// What a parameter roster needs of a row of the editor that shows one
// parameter (the editor's parameter row implements it). A row registers
// itself with its sound manager's roster once it is built
// (MIDIParameterRoster::UIMIDIParameterCreated) and unregisters before it
// goes (UIMIDIParameterDeleted); to hear of controller changes it
// subscribes to the roster, which is a Publisher.
//
// Threads: the roster calls these on its animation timer's thread, with the
// roster's row lock held and, for IsRowVisible and MakeSliderDirty, the
// row's view lock too. None of them may take the roster's row lock.
class MIDIParameterRow
{
public:
    // The parameter the row shows; the same for the row's whole life.
    virtual MIDIParameter* RowParameter() const = 0;
    // The view-hierarchy lock of the window the row is in, null while it is
    // in no window. It stays valid as long as the row is registered.
    virtual shared_mutex* RowViewLock() const = 0;
    virtual bool IsRowVisible() const = 0;
    // Drops the slider's cached drawing and invalidates it, so that it is
    // drawn again with the current value.
    virtual void MakeSliderDirty() = 0;

protected:
    // Rows are not destroyed through this interface.
    virtual ~MIDIParameterRow() = default;
};
