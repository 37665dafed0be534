import Tarnivex.Themes

// The sign-in page's check box, in the palette's colours.
StyledCheckBox {}
