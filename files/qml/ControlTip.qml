import Tarnivex.Themes

// A tool tip beside the control it explains, under it (or above it, for the controls at the window's foot),
// never over it: a press on a tool tip would not reach the control.
StyledToolTip {}
