#pragma once
// What a widget that asks for a colour (requestColorPicker) offers the floating chooser lent to
// it: the main window connects the chooser's editingStarted, colorChanged and disconnecting to
// these three, in that order.

class qtColorChooser;

class ColorRequester {
public:
    // Before the chooser's first change of an edit: the place to take an undo snapshot.
    virtual void colorAboutToStartChanging() = 0;
    // The chooser's colour changed; read it from chooser.
    virtual void colorChosen(qtColorChooser* chooser) = 0;
    virtual void colorChooserDisconnecting() = 0;

protected:
    ~ColorRequester() = default;
};
