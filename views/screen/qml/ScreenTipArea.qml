import Tarnivex.Themes

// The screen view's tool tip over its parent, shown also while the parent is disabled.
StyledToolTipArea {}
