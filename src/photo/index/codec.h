#pragma once
// The bytes of "photos.json" and back.

#include "core/error.h"
#include "model/photo_meta.h"

#include <QList>

#include <string>
#include <string_view>

namespace velmora::photo::photosjson {

// The records of a JSON array (null: none). Keys match the fields whatever
// their letter case; other members are kept in PhotoMeta::Extra; a value of
// the wrong JSON type is an error, as is any syntax error.
core::Result<QList<model::PhotoMeta>> decodePhotos(std::string_view bytes);

std::string encodePhotos(const QList<model::PhotoMeta>& photos);

}  // namespace velmora::photo::photosjson
