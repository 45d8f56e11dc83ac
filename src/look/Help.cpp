/*
 * Joins and splits two-language help strings, reads the help language and tips switches from the
 * settings, and holds the help texts for every module parameter slot and for the editor's other
 * controls. A control's tooltip is set once to the joined string. When the mouse rests on the
 * control, LangTooltipWindow::getTipFor fetches that string through the base tooltip window and
 * tipText keeps the side that langEn picks. The window answers only for components inside its own
 * editor. It takes the desktop's scale rather than the scale of the hovered component.
 */
#include "look/Help.h"

#include "state/UserSettings.h"

namespace ui
{
// Builds the joined form that tipText later splits. Both sides go through fromUTF8 so the accented
// Spanish letters and symbols such as Δ are decoded as UTF-8 rather than byte by byte. Example:
// tip ("Hola", "Hello") gives a 10-character string with the separator at index 4.
juce::String tip (const char* es, const char* en)
{
    // A null side still leaves the separator in place, so tip (nullptr, "x") shows nothing in
    // Spanish and "x" in English, rather than "x" in both.
    return juce::String::fromUTF8 (es != nullptr ? es : "") + juce::String::charToString (kTipSeparator)
           + juce::String::fromUTF8 (en != nullptr ? en : "");
}

// Splits at the first separator only. With "Hola" + U+001F + "Hello", at is 4: English gives
// substring (5) = "Hello" and Spanish gives substring (0, 4) = "Hola". A second separator, if
// present, would stay inside the English side.
juce::String tipText (const juce::String& text, bool english)
{
    const int at = text.indexOfChar (kTipSeparator); // a character index, not a byte offset
    // indexOfChar gives -1 when there is no separator, so a tooltip set as plain text, without
    // tip(), is shown whole in both languages.
    if (at < 0)
        return text;
    // Neither side keeps the separator: at + 1 skips it on the English side, and the end index at
    // stops just before it on the Spanish side.
    return english ? text.substring (at + 1) : text.substring (0, at);
}

// A stored value of 0 means Spanish and 1 means English. Only 1 makes this return true.
bool langEn()
{
    // Views ask on every paint: the locale is queried only while nothing is cached.
    const int cached = currentLang.load();
    // Any value other than 0 or 1 counts as not yet known, and only then is readSetting reached.
    // Once a 0 or 1 is in currentLang, paints never touch the settings again.
    if (cached == 0 || cached == 1)
        return cached == 1;
    // readSetting is given the cached atomic, the "lang" key and defaultLang() as the fallback.
    // Whatever it returns, only 1 is taken as English; any other value means Spanish.
    return readSetting (currentLang, "lang", defaultLang()) == 1;
}

// Unlike langEn, this has no cached fast path in this function: every call goes through
// readSetting with currentTips and the "tips" key.
bool tipsOn()
{
    // The fallback of 1 turns tips on when nothing is stored. Any value but exactly 1 means off.
    return readSetting (currentTips, "tips", 1) == 1;
}

// Indexed by pid slot, so the entries must stay in the slot order given by their index comments.
// help::deltaTriangle, help::modeChoices and help::levelerDeltaButtons copy the entries at
// pid::ModDelta, pid::Mode and pid::LevDelta. Being constexpr, the table is filled at constant
// initialisation, before those namespace-scope copies are made. A slot left without an initialiser
// would hold two null pointers, which tip() turns into empty texts. The control names in capitals
// match the labels the texts refer to, in both languages.
constexpr Tip kTips[pid::NumSlots] = {
    // 0 mode
    { "Tipo de compresor de este módulo. Cada modo tiene sus propios mandos y recuerda sus ajustes.\nDIGITAL: limpio y preciso. OPTO: suave, un solo mando. VARI-MU: válvulas, pegamento. FET: rápido y agresivo. VCA: compresor de bus. PWM: muy rápido. LEVELER: nivelador, sube lo flojo y baja lo fuerte. LIMITER: techo true peak.",
      "Compressor type for this module. Each mode has its own controls and remembers its settings.\nDIGITAL: clean and precise. OPTO: smooth, one knob. VARI-MU: tubes, glue. FET: fast and aggressive. VCA: bus compressor. PWM: very fast. LEVELER: levels the signal, lifting quiet parts and taming loud ones. LIMITER: true peak ceiling." },
    // 1 mix
    { "Mezcla entre la señal comprimida (100 %) y la original (0 %). Por debajo de 100 % es compresión paralela.",
      "Blend between the compressed signal (100 %) and the original (0 %). Below 100 % is parallel compression." },
    // 2 sc_hp
    { "Paso alto en el detector: el compresor deja de reaccionar a los graves por debajo de esta frecuencia (el audio no se filtra). Evita que el bombo haga bombear toda la mezcla.",
      "High-pass on the detector: the compressor stops reacting to lows below this frequency (the audio is not filtered). Keeps the kick from pumping the whole mix." },
    // 3 auto_mk
    { "Compensa sola el volumen que quita la compresión, estimándolo a partir de la curva. El mando de salida del modo queda como ajuste fino.",
      "Automatically makes up the level lost to compression, estimated from the curve. The mode's output knob stays as a fine trim." },
    // 4 link
    { "Enlace estéreo. 100 %: los dos canales se comprimen igual y la imagen no se mueve. 0 %: cada canal por su cuenta (más control, pero puede desplazar el centro).",
      "Stereo link. 100 %: both channels are compressed equally and the image stays put. 0 %: each channel on its own (more control, but the centre may shift)." },
    // 5 chan
    { "Sobre qué actúa el compresor. STEREO: todo. MID: solo el centro (voz, bombo, bajo). SIDE: solo los lados (ambiente, anchura).",
      "What the compressor works on. STEREO: everything. MID: centre only (vocal, kick, bass). SIDE: sides only (ambience, width)." },
    // 6 ext_sc
    { "El compresor reacciona a la señal del sidechain externo en vez de a la propia. Hay que enviarle esa señal desde el DAW; sin ella no comprime.",
      "The compressor reacts to the external sidechain signal instead of its own. You must route that signal from your DAW; without it there is no compression." },
    // 7 dig_th
    { "Nivel a partir del cual se comprime. Más bajo = se comprime más parte de la señal.",
      "Level above which compression starts. Lower = more of the signal is compressed." },
    // 8 dig_ratio
    { "Cuánto se comprime lo que pasa del umbral. 2:1 es suave, 4:1 normal, 10:1 o más ya es limitar.",
      "How hard the signal above the threshold is compressed. 2:1 is gentle, 4:1 normal, 10:1 and up is limiting." },
    // 9 dig_att
    { "Tiempo que tarda en empezar a comprimir. Corto: controla los picos. Largo: deja pasar el golpe inicial.",
      "Time taken to start compressing. Short: controls peaks. Long: lets the initial hit through." },
    // 10 dig_rel
    { "Tiempo que tarda en soltar. Corto: más volumen y más bombeo. Largo: más suave y natural.",
      "Time taken to let go. Short: louder and more pumping. Long: smoother and more natural." },
    // 11 dig_knee
    { "Rodilla: lo gradual que es la entrada en compresión. 0 dB es brusca; valores altos la hacen suave.",
      "Knee: how gradually compression sets in. 0 dB is abrupt; higher values make it gentle." },
    // 12 dig_mk
    { "Ganancia de salida para recuperar el volumen que quita la compresión.",
      "Output gain to recover the level lost to compression." },
    // 13 opto_pr
    { "Un solo mando: cuanto más lo subes, más comprime. El ataque es fijo y la liberación en dos etapas (suelta rápido la mitad y despacio el resto).",
      "A single knob: the higher, the more compression. Fixed attack and two-stage release (lets go of half quickly and the rest slowly)." },
    // 14 opto_gain
    { "Ganancia de salida.",
      "Output gain." },
    // 15 opto_limit
    { "COMP: compresión suave (unos 3:1). LIMIT: mucho más firme (unos 10:1).",
      "COMP: gentle compression (about 3:1). LIMIT: much firmer (about 10:1)." },
    // 16 opto_dual
    { "Añade un segundo umbral más arriba: a partir de él comprime más fuerte.",
      "Adds a second, higher threshold: above it, compression gets stronger." },
    // 17 opto_th2
    { "A cuántos dB por encima del primer umbral empieza el segundo tramo.",
      "How many dB above the first threshold the second section starts." },
    // 18 opto_r2
    { "Ratio del segundo tramo. Solo actúa si es más firme que el del primero.",
      "Ratio of the second section. It only acts when firmer than the first one." },
    // 19 mu_in
    { "Ganancia de entrada: empuja la señal contra el umbral.",
      "Input gain: pushes the signal into the threshold." },
    // 20 mu_th
    { "Umbral. La rodilla es muy ancha: el ratio va creciendo cuanto más fuerte es la señal.",
      "Threshold. The knee is very wide: the ratio grows the louder the signal gets." },
    // 21 mu_tc
    { "Constante de tiempo, de 1 (la más rápida) a 6. Las posiciones 5 y 6 son automáticas: sueltan rápido los picos sueltos y despacio lo sostenido.",
      "Time constant, from 1 (fastest) to 6. Positions 5 and 6 are automatic: quick release on isolated peaks, slow on sustained material." },
    // 22 mu_out
    { "Ganancia de salida.",
      "Output gain." },
    // 23 fet_in
    { "El umbral es fijo: se comprime subiendo INPUT. Cuanto más entra, más comprime.",
      "The threshold is fixed: you compress by raising INPUT. The more goes in, the more it compresses." },
    // 24 fet_out
    { "Ganancia de salida. Bájala a medida que subes INPUT.",
      "Output gain. Lower it as you raise INPUT." },
    // 25 fet_att
    { "Ataque, muy rápido: de 0.02 a 0.8 ms.",
      "Attack, very fast: 0.02 to 0.8 ms." },
    // 26 fet_rel
    { "Tiempo de liberación.",
      "Release time." },
    // 27 fet_ratio
    { "Ratio. ALL es el modo de todos los botones a la vez: aplasta.",
      "Ratio. ALL is the all-buttons-in mode: it squashes." },
    // 28 vca_th
    { "Nivel a partir del cual se comprime.",
      "Level above which compression starts." },
    // 29 vca_ratio
    { "Ratio: 2 (pegamento suave), 4 (normal) o 10 (firme).",
      "Ratio: 2 (gentle glue), 4 (normal) or 10 (firm)." },
    // 30 vca_att
    { "Ataque. Salta entre las posiciones clásicas; con FREE se mueve libre.",
      "Attack. Snaps to the classic positions; with FREE it moves freely." },
    // 31 vca_rel
    { "Liberación. Salta entre las posiciones clásicas; con FREE se mueve libre. Con AUTO la decide el compresor.",
      "Release. Snaps to the classic positions; with FREE it moves freely. With AUTO the compressor decides." },
    // 32 vca_free
    { "Deja mover ATTACK y RELEASE a cualquier valor en vez de saltar entre posiciones fijas. Apaga AUTO.",
      "Lets ATTACK and RELEASE take any value instead of snapping to fixed positions. Turns AUTO off." },
    // 33 vca_auto
    { "Liberación automática, dependiente de la música: rápida tras un pico suelto, lenta en pasajes densos. Apaga FREE.",
      "Automatic, programme-dependent release: fast after an isolated peak, slow on dense passages. Turns FREE off." },
    // 34 vca_mk
    { "Ganancia de salida para recuperar el volumen.",
      "Output gain to recover the level." },
    // 35 pwm_th
    { "Nivel a partir del cual se comprime.",
      "Level above which compression starts." },
    // 36 pwm_ratio
    { "Cuánto se comprime lo que pasa del umbral.",
      "How hard the signal above the threshold is compressed." },
    // 37 pwm_att
    { "Ataque. Este modo es muy rápido y de rodilla dura.",
      "Attack. This mode is very fast with a hard knee." },
    // 38 pwm_rel
    { "Tiempo de liberación.",
      "Release time." },
    // 39 pwm_mk
    { "Ganancia de salida para recuperar el volumen.",
      "Output gain to recover the level." },
    // 40 lim_gain
    { "Ganancia de entrada: empuja la señal contra el techo. Cuanto más subes, más volumen y más limitación.",
      "Input gain: pushes the signal into the ceiling. The higher, the louder and the more limiting." },
    // 41 lim_ceil
    { "Techo: el pico real (true peak) de la salida nunca pasa de aquí.",
      "Ceiling: the true peak of the output never exceeds this." },
    // 42 lim_rel
    { "Tiempo que tarda en soltar. Corto: más volumen. Largo: más limpio en graves.",
      "Time taken to let go. Short: louder. Long: cleaner lows." },
    // 43 lim_look
    { "Anticipación: lo suave que baja la ganancia antes de cada pico. Más = menos distorsión en graves; menos = más pegada.",
      "Lookahead: how gently the gain drops before each peak. More = less low-end distortion; less = more punch." },
    // 44 lim_link
    { "Enlace estéreo del limitador. 100 % conserva la imagen; menos da algo más de volumen.",
      "Limiter stereo link. 100 % preserves the image; less gives a little more level." },
    // 45 opto_color
    { "Saturación de este modo; cada modo guarda la suya. A 0 % es limpio.",
      "This mode's saturation; each mode keeps its own. 0 % is clean." },
    // 46 mu_color
    { "Saturación de este modo; cada modo guarda la suya. A 0 % es limpio.",
      "This mode's saturation; each mode keeps its own. 0 % is clean." },
    // 47 fet_color
    { "Saturación de este modo; cada modo guarda la suya. A 0 % es limpio.",
      "This mode's saturation; each mode keeps its own. 0 % is clean." },
    // 48 vca_color
    { "Saturación de este modo; cada modo guarda la suya. A 0 % es limpio.",
      "This mode's saturation; each mode keeps its own. 0 % is clean." },
    // 49 pwm_color
    { "Saturación de este modo; cada modo guarda la suya. A 0 % es limpio.",
      "This mode's saturation; each mode keeps its own. 0 % is clean." },
    // 50 lev_lift_from
    { "Umbral de subida: lo que queda por debajo de este nivel se sube (con LIFT). Entre LIFT FROM y COMPRESS la señal pasa sin tocar.",
      "Lift threshold: what sits below this level is lifted (by LIFT). Between LIFT FROM and COMPRESS the signal passes untouched." },
    // 51 lev_lift
    { "Cuántos dB sube lo que queda bien por debajo de LIFT FROM (colas, sala, ambiente, detalles escondidos); cerca del umbral sube menos y en él, nada. Lo que cae bajo FLOOR no se sube.",
      "How many dB it lifts what sits well below LIFT FROM (tails, room, ambience, hidden details); closer to the threshold it lifts less, and at it, nothing. What falls below FLOOR is not lifted." },
    // 52 lev_tame
    { "Cuánto baja lo que pasa de COMPRESS: de 1:1 con 0 % a 6:1 con 100 %. Sube y baja a la vez: el cuerpo sube mientras los picos bajan.",
      "How much the parts above COMPRESS are tamed: from 1:1 at 0 % to 6:1 at 100 %. Lift and tame work at the same time: the body comes up while the peaks come down." },
    // 53 lev_resp
    { "Velocidad de reacción. SMOOTH: lenta y transparente, para voz y mezclas. NATURAL: la de serie. FAST: sigue frases cortas y golpes.",
      "Reaction speed. SMOOTH: slow and transparent, for vocals and mixes. NATURAL: the default. FAST: follows short phrases and hits." },
    // 54 lev_compress
    { "Umbral de compresión: lo que pasa de este nivel se baja (con TAME). Si queda por debajo de LIFT FROM, la subida empieza aquí.",
      "Compress threshold: what goes above this level is tamed (by TAME). If it sits below LIFT FROM, the lift starts here instead." },
    // 55 lev_floor
    { "Suelo: por debajo de este nivel no se sube nada, así el ruido, el sangrado y las respiraciones no se levantan.",
      "Floor: below this level nothing is lifted, so noise, bleed and breaths are not brought up." },
    // 56 lev_out
    { "Ganancia de salida del nivelador.",
      "Leveler output gain." },
    // 57 lev_delta
    { "Escucha solo lo que cambia el nivelador. Cada clic: Δ▲ solo lo que sube, Δ▼ solo lo que baja, y apagado. Pasa por el limitador de seguridad si SAFETY está puesto, y sin dither. No lo dejes puesto al exportar.",
      "Hear only what the leveler changes. Each click: Δ▲ only what it lifts, Δ▼ only what it tames, then off. It goes through the safety limiter when SAFETY is on, with no dither. Do not leave it on when exporting." },
    // 58 lev_att
    { "Ataque: lo rápido que baja (la compresión y lo que la subida retira). Se ajusta arrastrando el punto en el gráfico de tiempos; cada botón de RESPONSE lo pone en su valor.",
      "Attack: how fast it comes down (the compression, and what the lift gives back). Adjust it by dragging the point in the timing graph; each RESPONSE button sets it to its own value." },
    // 59 lev_rel
    { "Liberación: lo rápido que vuelve (la compresión suelta y la subida sube, con su tope de dB/s). Se ajusta arrastrando el punto en el gráfico de tiempos; cada botón de RESPONSE la pone en su valor.",
      "Release: how fast it comes back (the compression lets go and the lift rises, within its dB/s cap). Adjust it by dragging the point in the timing graph; each RESPONSE button sets it to its own value." },
    // 60 lev_detail
    { "Lo que sube sale con más brillo y detalle, sin subir barro: la parte subida se inclina hacia los agudos (lo de abajo no cambia).",
      "What gets lifted comes up brighter and more detailed, without lifting mud: the lifted part is tilted toward the highs (the rest is untouched)." },
    // 61 lev_tails
    { "Sube más las colas, la sala y el sustain que los ataques: con 100 % los ataques no se suben y las colas sí.",
      "Lifts tails, room and sustain more than attacks: at 100 % attacks are not lifted and tails are." },
    // 62 lev_unmask
    { "Con EXT SC: tu pista sube cuando la del sidechain calla y se retira cuando entra (rellena huecos, por ejemplo guitarras entre frases de la voz).",
      "With EXT SC: your track comes up when the sidechain track is quiet and backs off when it plays (fills the gaps, e.g. guitars between vocal phrases)." },
    // 63 mod_delta
    { "Escucha solo lo que hace este módulo (salida menos entrada, sin maquillaje): la compresión y el color, no el nivel. Pasa por el limitador de seguridad si SAFETY está puesto, sin dither. No lo dejes puesto al exportar.",
      "Hear only what this module does (output minus input, without makeup): the compression and colour, not the level. It goes through the safety limiter when SAFETY is on, with no dither. Do not leave it on when exporting." },
};

namespace help
{
// presetButton
const Tip presetButton { "Presets: los tuyos, guardar y volver a los valores de inicio.",
    "Presets: your own, save, and back to the default settings." };
// deltaButton (whole-plug-in delta)
const Tip deltaButton { "Escucha solo lo que quitan los módulos: la salida menos la entrada, sin las ganancias de entrada, salida ni maquillaje. El limitador de seguridad y el dither no actúan mientras está puesto. No lo dejes puesto al exportar.",
    "Hear only what the modules take away: output minus input, without input, output or makeup gain. The safety limiter and dither are off while it is on. Do not leave it on when exporting." };
// each module's DeltaTriangle (same text as slot mod_delta)
const Tip deltaTriangle = kTips[pid::ModDelta];
// safetyButton
const Tip safetyButton { "Limitador de seguridad: un techo fijo a 0 dB al final de todo, para que un mando mal puesto no te reviente los oídos ni los altavoces. Encendido no hace nada mientras no te pases. Apágalo solo si sabes que no lo necesitas.",
    "Safety limiter: a fixed 0 dB ceiling at the very end, so a badly set knob cannot blow your ears or your speakers. While on, it does nothing unless you go over. Turn it off only if you know you do not need it." };
// both moduleTabs (A and B)
const Tip moduleTabs { "Edita este módulo. A y B son dos compresores completos; arriba eliges si suena solo A, los dos en serie o en paralelo.",
    "Edit this module. A and B are two complete compressors; above you choose whether A plays alone, both in series, or in parallel." };
// both modeChoices (same text as slot mode)
const Tip modeChoices = kTips[pid::Mode];
// undoButton
const Tip undoButton { "Deshacer (Ctrl+Z).",
    "Undo (Ctrl+Z)." };
// redoButton
const Tip redoButton { "Rehacer (Ctrl+Y).",
    "Redo (Ctrl+Y)." };
// compareAButton and compareBButton
const Tip compareButtons { "Compara dos ajustes completos del plugin: A y B. Cada uno guarda todo lo que ves (no son los módulos A y B de arriba).",
    "Compare two complete plugin settings: A and B. Each one stores everything you see (not the A and B modules above)." };
// copyButton
const Tip copyButton { "Copia el ajuste actual al otro.",
    "Copy the current setting to the other one." };
// langButton
const Tip langButton { "Idioma de la ayuda: español / inglés.",
    "Help language: Spanish / English." };
// tipsButton
const Tip tipsButton { "Enciende o apaga estas ayudas.",
    "Turn these hints on or off." };
// routingChoice
const Tip routingChoice { "Cómo se conectan los dos módulos.\nSINGLE: solo suena A.\nSERIES: A y después B (por ejemplo compresor y limitador).\nPARALLEL: A y B a la vez, mezclados con el deslizador.",
    "How the two modules are connected.\nSINGLE: only A plays.\nSERIES: A, then B (for example compressor then limiter).\nPARALLEL: A and B at once, blended with the slider." };
// blendSlider
const Tip blendSlider { "Mezcla entre el módulo A y el B cuando están en PARALLEL.",
    "Balance between module A and module B when they are in PARALLEL." };
// bypassButton
const Tip bypassButton { "Deja pasar la señal sin procesar. La latencia se mantiene, así que puedes comparar sin saltos.",
    "Passes the signal unprocessed. Latency is kept, so you can compare without jumps." };
// ditherChoice
const Tip ditherChoice { "Dither: ruido muy bajo que evita la distorsión al reducir a 16 o 24 bits. Actívalo solo si Dorneo es lo último de la cadena y vas a exportar a esa profundidad.",
    "Dither: very low noise that prevents distortion when reducing to 16 or 24 bits. Turn it on only if Dorneo is last in the chain and you are exporting at that bit depth." };
// ditherShapeButton
const Tip ditherShapeButton { "Forma del ruido del dither. PLANO: ruido TPDF normal, igual en todo el espectro. SUAVE y FUERTE llevan el ruido adonde el oído menos lo oye (sobre todo por encima de 12 kHz): se oye más bajo, aunque en total hay más ruido. SUAVE añade poco ruido agudo; FUERTE es el que menos se oye, para másters de 16 bits. Actúa a 44.1 y 48 kHz; a otras frecuencias el ruido queda plano. No vuelvas a procesar el archivo después.",
    "Dither noise shape. FLAT: plain TPDF noise, even across the spectrum. GENTLE and STRONG move the noise to where the ear hears least (mostly above 12 kHz): quieter to the ear, though more noise in total. GENTLE adds little high-frequency noise; STRONG is the quietest to the ear, for 16-bit masters. It acts at 44.1 and 48 kHz; at other rates the noise stays flat. Do not process the file again afterwards." };
// display
const Tip display { "Izquierda: la curva del módulo que editas (entrada en horizontal, salida en vertical) con el nivel actual marcado.\nDerecha: cuánto reduce cada módulo a lo largo del tiempo.\nEn LEVELER, a la derecha: antes (gris) y después; rayado lo que sube, sólido lo que baja, y el medidor espejo con la subida y la bajada de ahora.\nSi aparece el aviso rojo, la salida estaba pasando de 0 dB y el limitador de seguridad la está recortando: baja la ganancia de salida.",
    "Left: the curve of the module you are editing (input across, output up) with the current level marked.\nRight: how much each module reduces over time.\nIn LEVELER, right: before (grey) and after; hatched is lift, solid is cut, and the mirror meter shows the lift and cut right now.\nIf the red warning shows, the output was going over 0 dB and the safety limiter is catching it: lower the output gain." };
// meters
const Tip meters { "IN: pico de entrada. GR: reducción de A y B. OUT TP: pico real de salida.\nLUFS: elige la lectura con las letras. M = momentánea (400 ms), S = corto plazo (3 s), I = integrada (todo desde el último reinicio).\nSCALE: cuántos dB caben en las barras de nivel; la reducción usa la mitad (con 24, de 0 a -12).\nUn clic en el resto pone las lecturas a cero.",
    "IN: input peak. GR: reduction of A and B. OUT TP: output true peak.\nLUFS: pick the reading with the letters. M = momentary (400 ms), S = short-term (3 s), I = integrated (everything since the last reset).\nSCALE: how many dB fit in the level bars; reduction uses half (with 24, 0 to -12).\nClick elsewhere to reset the readings." };
// warningTip (the limiter-ceiling warning banner)
const Tip warningTip { "Hay un LIMITER, pero algo suena después de él o a la vez (está en paralelo, o va antes de un compresor). Lo que se sume después puede pasar de su techo. Para que el techo se cumpla, pon el LIMITER en el módulo B con el enrutado en SERIES.",
    "There is a LIMITER, but something plays after it or alongside it (it is in parallel, or sits before a compressor). Whatever is added afterwards can exceed its ceiling. For the ceiling to hold, put the LIMITER in module B with SERIES routing." };
// each leveler's advanced-controls button (advButtons)
const Tip advButtons { "Mandos avanzados: DETAIL, TAILS y UNMASK ocupan el sitio de la curva. Apagado vuelve la curva.",
    "Advanced controls: DETAIL, TAILS and UNMASK take the place of the curve. Off brings the curve back." };
// each leveler's delta button (levelerDeltaButtons; same text as slot lev_delta)
const Tip levelerDeltaButtons = kTips[pid::LevDelta];
// Each side ends in a space, which keeps the words apart when this text is put directly in front
// of another text of the same language. It is joined by tip() and split by tipText like every
// other Tip.
const Tip unmaskNeedsExtSc { "Necesita EXT SC (apagado). ", "Needs EXT SC (off). " };
// matchButton (MATCH, the loudness match for listening; also its banner)
const Tip matchButton { "MATCH: el sonido procesado a la misma sonoridad que la entrada, para comparar el bypass, A/B y cada ajuste a igual volumen (lo que suena más fuerte siempre parece mejor). Mide las dos durante unos 10 s, se ajusta en un segundo o así y aquí muestra la ganancia que aplica. Solo para escuchar: no se guarda, y un render offline no lo lleva; apágalo antes de grabar en tiempo real y para oír el nivel real de salida.",
    "MATCH: the processed sound at the loudness of the input, so that bypass, A/B and every setting are compared at equal loudness (louder always sounds better). It measures both over about 10 s, settles in a second or so and shows here the gain it applies. For listening only: it is not saved, and an offline render ignores it; turn it off before recording in real time and to hear the real output level." };
} // namespace help
} // namespace ui

// The null parent makes the tooltip a desktop-level window, and 600 is the delay in milliseconds
// before a tip appears. owner is kept by reference, so the editor content must outlive this
// window.
LangTooltipWindow::LangTooltipWindow (juce::Component& ownerContent)
    : juce::TooltipWindow (nullptr, 600), owner (ownerContent)
{
    setName ("tooltip");
}

// The owner itself and any component below it pass the check. Every other component gets an empty
// string, so the window shows no tip for it.
juce::String LangTooltipWindow::getTipFor (juce::Component& c)
{
    // Without a parent the window looks at every component of the process; another
    // editor's controls are that editor's window's business.
    if (&c != &owner && ! owner.isParentOf (&c))
        return {};
    // The base class returns the component's own tooltip, which is the joined string. The language
    // is looked up on every hover, so a change to the lang setting shows on the next tip without
    // touching any control.
    return ui::tipText (juce::TooltipWindow::getTipFor (c), ui::langEn());
}

float LangTooltipWindow::getDesktopScaleFactor() const
{
    // Calls the Component version directly and skips TooltipWindow's own override, so the factor
    // comes from the desktop's global scale and not from the component under the mouse.
    return juce::Component::getDesktopScaleFactor();
}
