/*
 * Gives the panel's drop and import methods bodies without effect: the builders return null and
 * leave the buffer alone, the others ignore their arguments.
 */
#include "editor/panels/sources/UISourcePartials.h"

void UISourcePartials::MessageDropped(PPoint, PMessage*) {}

UIElement* UISourcePartials::BuildWaveTableImporter(FileBuffer*)
{
    return nullptr;
}

UIElement* UISourcePartials::BuildCompleteWaveTableImporter(FileBuffer*)
{
    return nullptr;
}

UIElement* UISourcePartials::BuildCompleteWaveTableImporter(UIWorkspace*, FileBuffer*)
{
    return nullptr;
}

void UISourcePartials::ImportSpectrumFile(const char*) {}

void UISourcePartials::ImportWaveTableFile(const char*, bool, PRect) {}
