#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Assets.h"
#include "engine/Component.h"

namespace cs {

// Shows a number as a row of picture digits: one copy of the template cell
// per character, under the template's parent; the display is made as wide
// as its cells, each as wide as the template's picture (else its rectangle).
//
// Characters and their pictures in `_numbResource`: "0"-"9" at 0-9, "." at 10
// and "-" at 11. A character whose picture the list does not have gets no
// cell (a negative number shows without its sign when there is no picture
// 11). The suffix pictures follow the number when asked for, for decimals
// as for integers.
class NumberTools : public Component {
    CS_OBJECT(NumberTools)

    // Hides the template and shows the initial value (a decimal when it has a
    // "." after its first character); text that is not a number shows 0.
    void Start() override;

    void SetNumberValue(int64_t value, bool addSuffix);
    void SetNumberValueFloat(float value, bool addSuffix);
    // Destroys every digit cell.
    void ClearNumbs();
    // The spacing of the display's horizontal layout.
    void SetCharSpacing(int value);

private:
    void ShowText(std::string_view text, bool addSuffix);
    PictureAsset* PictureFor(char c) const;
    void AddCell(PictureAsset* picture);

    std::vector<Handle<PictureAsset>> _numbResource;
    std::vector<Handle<PictureAsset>> _suffixResource;
    Handle<SceneObject> _template;
    std::string _value = "0";
    bool _addSuffix = false;
    std::vector<Handle<SceneObject>> _numbGOArr;
};

}  // namespace cs
