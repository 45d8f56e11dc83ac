// One compressor module serving the six compressor characters (Digital, Opto,
// Vari-Mu, FET, VCA, PWM). The characters differ only in the dn::Settings the
// chain hands in: static curve, time constants, peak or RMS detection,
// feed-forward or feedback topology, two-stage release and the colour stage.
#pragma once

#include "Settings.h"

namespace dn
{

class Compressor
{
public:
    struct Channel
    {
        double fastEnvelope = 0;   // main envelope, gain change in dB (0 or negative)
        double slowEnvelope = 0;   // slow release envelope, dB
        double gainReduction = 0;  // gain change in force, dB; the feedback detector's previous gain
        double sidechainLow = 0;   // low-passed part of the sidechain high-pass
        double meanSquare = 0;     // RMS detector state
        double lastDriveInput = 0; // previous saturator input (anti-aliasing)
        double dcState = 0;        // 30 ms DC blocker after the colour stage
        double preLow = 0;         // 150 Hz low-pass of the colour stage input
        double postLow = 0;        // 150 Hz low-pass of the colour stage output (de-emphasis)
        bool colourPrimed = false; // colour stage has run since it was last off
        // Saturator values of the previous sample, reused while the drive
        // holds still (no tracking, settled smoothing): each costs an exp and
        // a log1p or a tanh.
        double lastDrive = 0;           // D the two values below were made with; 0 = none
        double lastAntiderivative = 0;  // F(lastDriveInput, lastDrive)
        double lastBiasDrive = 0;       // D behind lastBiasOffset; 0 = none
        double lastBias = 0;            // bias behind lastBiasOffset
        double lastBiasOffset = 0;      // tanh(lastBiasDrive * lastBias) / lastBiasDrive
        bool antiderivativeValid = false;
        double lastGainDb = 0;          // gainReduction behind lastGain
        double lastGain = 1;            // its linear gain, shared by feedback detector and output
    };

    // Sets the fixed coefficients and clears all state. fs must be positive.
    void prepare (double sampleRate);

    // Clears the channel state and marks the smoothed values unset, as after
    // prepare; the next configure then sets them without a ramp.
    void reset();

    // Takes the slot's settings with the input and output gains (dB) the chain
    // decided, and the detector high-pass frequency (20 Hz and below: off).
    // Never clears the envelopes.
    void configure (const Settings& s, double inputGainDb, double outputGainDb, double sidechainHighPassHz);

    // Processes one sample pair in place; returns the lower of the two
    // channels' gain changes in dB (0 or negative).
    double process (double& left, double& right, double sidechainLeft, double sidechainRight);

    // Processes count sample pairs in place, the same bits as process() pair
    // by pair; lowers deepest to the lowest gain change of the run and returns
    // the last pair's (0 for an empty run).
    double process (double* left, double* right, const double* sidechainLeft, const double* sidechainRight, int count,
                    double& deepest);

    // Turns one linear detector level into the channel's gain change (dB) and
    // advances the channel's envelopes.
    double envelope (Channel& ch, double level, bool feedback) const;

    const Channel& channel (int index) const { return channels[index == 0 ? 0 : 1]; }

    // Input gain times output gain, and the wet share, as the last sample used
    // them (both act on the wet part only).
    double appliedGain() const { return inputGainSmooth * outputGainSmooth; }
    double appliedMix() const { return mixSmooth; }
    const Settings& current() const { return settings; }

private:
    double processPair (double& left, double& right, double sidechainLeft, double sidechainRight);
    // processPair's three steps: gain reduction, colour stage, output gain and mix.
    void reducePair (double dryL, double dryR, double sidechainLeft, double sidechainRight, double& yL, double& yR);
    void colourPair (double& yL, double& yR);
    double mixPair (double& left, double& right, double dryL, double dryR, double yL, double yR) const;
    // Both channels' colour state in lane pairs (see Compressor.cpp).
    struct ColourLanes;
    bool loadSteadyColour (ColourLanes& s) const;
    void loadColourLanes (ColourLanes& s, double driveL, double driveR, double lowEmphasis, double bias, double norm,
                          double rightBiasOffset) const;
    void storeColourLanes (const ColourLanes& s);
    double runPairs (double* left, double* right, const double* sidechainLeft, const double* sidechainRight, int count,
                     double& deepest);
    // runPairs' way for a feed-forward detector without colour and with settled smoothing.
    double feedForwardRun (double* left, double* right, const double* sidechainLeft, const double* sidechainRight, int count,
                           double& deepest);
    // runPairs compiled for AVX (see Compressor.cpp).
    double runAvx (double* left, double* right, const double* sidechainLeft, const double* sidechainRight, int count,
                   double& deepest);
    // D is the effective drive, with the gain reduction's tracking applied.
    double colour (Channel& ch, double y, double D, double lowEmphasis, double bias, double norm) const;
    void colourBoth (double& yL, double& yR, double driveL, double driveR, double lowEmphasis, double bias, double norm);
    void rightTakesLeftBias();
    bool colourSideBySide (double& yL, double& yR, double driveL, double driveR, double lowEmphasis, double bias,
                           double norm);
    void snapSmoothed();
    void setCurve();
    double curveAt (double x) const;
    double curveSlopeAt (double x) const;
    double singleStageInput (double x) const;
    double envelopeStep (Channel& ch, double level, bool feedback) const;
    void advanceSmoothing();
    bool smoothedOnTarget() const;

    Settings settings;
    double sampleRate = 48000;

    // Fixed at prepare.
    double smoothCoeff = 0;
    double dcCoeff = 0;
    double lowCoeff = 0;

    // Set at configure.
    double attackCoeff = 1;
    double releaseCoeff = 1;
    double slowAttackCoeff = 1;
    double slowReleaseCoeff = 1;
    double rmsCoeff = 1;
    double sidechainHpCoeff = 0;

    double targetInputGain = 1;  // linear
    double targetOutputGain = 1; // linear

    // One-pole smoothed values; a negative input gain marks them unset.
    double inputGainSmooth = -1;
    double outputGainSmooth = -1;
    double mixSmooth = -1;
    double driveSmooth = -1;
    double lowEmphasisSmooth = 0;
    double asymmetrySmooth = 0;
    double driveTrackingSmooth = 0;
    bool smoothingSettled = false; // all seven equal their targets: no step needed

    // The static curve's stage slopes, 1/ratio - 1 and 1/ratio2 - 1/ratio.
    double stageSlope = 0;
    double secondStageSlope = 0;
    bool secondStage = false;
    bool directSolve = true; // the feedback detector solves the curve directly

    // Detector levels at or below this (linear) are under every knee.
    double quietLevel = 0;

    Channel channels[2];

    // The last sample ran both colour stages side by side with this drive on
    // both channels and this bias (see colourSideBySide).
    bool colourSteady = false;
    double steadyDrive = 0;
    double steadyBias = 0;

    // norm = (drive / 8) / tanh(drive / 8) of the last drive it was made for.
    double normDrive = 0;
    double normValue = 1;
};

} // namespace dn
