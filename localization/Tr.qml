pragma Singleton
import QtQuick
import Tarnivex.Localization

// Catalog texts for views: Tr.get("ShellTexts.SignOut"). A binding that calls get also reads the
// revision, so it is evaluated again after every change of language.
QtObject {
    function get(qualifiedKey: string): string {
        return TextBindings.lookup(qualifiedKey, TextBindings.revision)
    }
}
