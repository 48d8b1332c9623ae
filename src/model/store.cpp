#include "model/store.h"

namespace {
constexpr std::array<Store, 16> catalogue{{
    {u"sindelfingen", u"Sindelfingen", u"Sindelfingen", u"71065", u"sindelfingen"},
    {u"augsburg", u"Augsburg", u"City-Galerie", u"86153", u"citygalerie"},
    {u"rosen", u"München", u"Rosenstraße", u"80331", u"rosenstrasse"},
    {u"oez", u"München", u"OEZ", u"80993", u"oez"},
    {u"kudamm", u"Berlin", u"Kurfürstendamm", u"10719", u"kurfuerstendamm"},
    {u"rosenthal", u"Berlin", u"Rosenthaler Straße", u"10178", u"rosenthalerstrasse"},
    {u"alstertal", u"Hamburg", u"Alstertal", u"22391", u"alstertal"},
    {u"jungfernstieg", u"Hamburg", u"Jungfernstieg", u"20354", u"jungfernstieg"},
    {u"frankfurt", u"Frankfurt", u"Große Bockenheimer Straße", u"60313",
     u"grossebockenheimerstrasse"},
    {u"mtz", u"Sulzbach", u"MTZ", u"65843", u"mtz"},
    {u"hannover", u"Hannover", u"Hannover", u"30159", u"hannover"},
    {u"duesseldorf", u"Düsseldorf", u"Düsseldorf", u"40212", u"duesseldorf"},
    {u"rheincenter", u"Köln", u"Rhein Center", u"50858", u"rheincenter"},
    {u"schildergasse", u"Köln", u"Schildergasse", u"50667", u"schildergasse"},
    {u"centro", u"Oberhausen", u"CentrO", u"46047", u"centro"},
    {u"dresden", u"Dresden", u"Altmarkt-Galerie", u"01067", u"altmarktgalerie"},
}};
} // namespace

const std::array<Store, 16> &Store::all()
{
    return catalogue;
}
